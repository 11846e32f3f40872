// Test data through the real API: a delivery task on the road, made the way the pages make one
// (orders, review, wave, assignment, pick, load check, departure).
import { callApi } from './harness.mjs'

// An API caller for one account: call(method, path, body) answers the envelope's data or throws its message.
export function apiCaller(server, token) {
  return async (method, path, body) => {
    const payload = await callApi(server, path, { method, body, token })
    if (payload.code !== 0) throw new Error(`${method} ${path}: ${payload.message}`)
    return payload.data
  }
}

export async function signIn(server, username, password) {
  return (await apiCaller(server, '')('POST', '/auth/login', { username, password })).token
}

// A departure temperature each layer's limits accept.
const DEPARTURE_TEMP = { 常温: 20, 冷藏: 2, 冷冻: -20 }

async function vehicleFor(call, layer) {
  const fits = (await call('GET', '/vehicles')).filter((v) => v.status === '正常' && (layer === '常温') === (v.temp_layer === '常温'))
  return fits.sort((a, b) => b.capacity_kg - a.capacity_kg)[0]
}

async function driverFor(call, lineId) {
  return (await call('GET', '/drivers')).find((d) => d.status === '在岗' && (d.line_id === lineId || !d.line_id))
}

// Submits and approves one order per entry of `orders` ({ store_id, items: [{ sku_id, qty }] }), merges the
// approved orders of their day under `shift` (a shift no earlier run of the day used), and takes the wave
// holding the first order through assignment, picking, load check and departure. Other approved orders of
// the day and layer (the demonstration's, say) travel in the same wave. Answers the task's detail and the wave's.
export async function taskOnTheRoad(call, { orders, shift }) {
  const placed = []
  for (const order of orders) {
    const { id, order_date: date } = await call('POST', '/orders', { remark: '', ...order })
    await call('POST', `/orders/${id}/review`, { action: 'approve', remark: '' })
    placed.push({ id, date })
  }
  const date = placed[0].date
  await call('POST', '/waves/generate', { date, shift })
  let wave
  for (const candidate of await call('GET', `/waves?wave_date=${date}`)) {
    if (candidate.shift !== shift) continue
    const detail = await call('GET', `/waves/${candidate.id}`)
    if (detail.orders.some((row) => row.order_id === placed[0].id)) wave = detail
  }
  if (!wave) throw new Error(`no wave of ${date} ${shift} holds order ${placed[0].id}`)
  const layer = wave.wave.temp_layer

  const vehicle = await vehicleFor(call, layer)
  const driver = await driverFor(call, wave.wave.line_id)
  const { task_id: taskId, task_no: taskNo } = await call('POST', '/tasks/assign', { wave_id: wave.wave.id, vehicle_id: vehicle.id, driver_id: driver.id })
  const [listed] = (await call('GET', `/tasks?keyword=${taskNo}`)).list
  const { items } = await call('GET', `/picks/${listed.pick_id}`)
  await call('POST', `/picks/${listed.pick_id}/confirm`, {
    items: items.map((item) => ({ id: item.id, qty_done: item.qty_plan, qty_short: 0 })),
  })
  await call('POST', `/loads/${taskId}/verify`, { qty: listed.qty })
  await call('POST', `/loads/${taskId}/dispatch`, { temp_out: DEPARTURE_TEMP[layer], seal_no: `FQ-${taskNo}` })
  return { ...(await call('GET', `/tasks/${taskId}`)), wave: wave.wave, orders: wave.orders }
}

// The pieces a store is expected to sign for in a wave: its orders' quantities on the wave's layer.
export function expectedOf(orders, storeNo) {
  return orders.filter((row) => row.store_no === storeNo).reduce((sum, row) => sum + row.qty, 0)
}
