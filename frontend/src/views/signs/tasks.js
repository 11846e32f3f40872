// What the punch and sign-off dialogs know of a task on the road.
import { today } from '../../utils.js'

export const taskLabel = (task) => [task.task_no, task.line_name, task.plate].map((part) => part ?? '-').join('｜')

// The stores of a task's wave that have not signed yet (the detail of GET /tasks/:id).
export function unsignedStores(detail) {
  const signed = new Set((detail?.signs ?? []).map((sign) => sign.store_id))
  return (detail?.stores ?? []).filter((store) => !signed.has(store.id))
}

// The box temperature a punch starts at, by the task's layer.
export function presetTemp(layer) {
  if (layer === '冷藏') return 3
  if (layer === '冷冻') return -20
  return 25
}

// Expected pieces per store number: the wave's order quantities of that store.
export function expectedByStore(waveOrders) {
  const sums = new Map()
  for (const row of waveOrders ?? []) sums.set(row.store_no, (sums.get(row.store_no) ?? 0) + (row.qty ?? 0))
  return sums
}

// The client's clock as the punch form shows it: YYYY-MM-DD hh:mm:ss.
export function nowText(date = new Date()) {
  const clock = [date.getHours(), date.getMinutes(), date.getSeconds()].map((n) => String(n).padStart(2, '0')).join(':')
  return `${today(date)} ${clock}`
}
