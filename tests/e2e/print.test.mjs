// The printed pick lists and delivery notes, rendered by Chromium to A4 PDFs and read back:
// page count, the header and page numbers on every page, the lines and totals.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { ADMIN_PASSWORD, ARTIFACTS, callApi, screenshot, signedInPage, useProgram } from './harness.mjs'

const CENTER = { center_name: '鹊程印务测试配送中心', contact_phone: '0668-7654321' }
const ZONES = ['饮料', '零食', '日化', '粮油']
const STORES = [
  { store_no: 'PS-01', name: '海滨一店', address: '海滨路 88 号', contact: '林晓', phone: '13800000001', window_start: '07:30', window_end: '09:30' },
  { store_no: 'PS-02', name: '海滨二店', address: '渔港街 6 号', contact: '陈默', phone: '13800000002', window_start: '09:00', window_end: '11:00' },
]
// 60 ambient SKUs in four zones, planned 1…60 pieces: 1830 in all; three chilled ones for the short list.
const AMBIENT = Array.from({ length: 60 }, (_, i) => ({
  sku_no: `PT-A-${String(i + 1).padStart(3, '0')}`, name: `印测商品${String(i + 1).padStart(2, '0')}`, category: ZONES[i % 4], qty: i + 1,
}))
const CHILLED = [
  { sku_no: 'PT-C-1', name: '印测酸奶', qty: 4 },
  { sku_no: 'PT-C-2', name: '印测鲜奶', qty: 5 },
  { sku_no: 'PT-C-3', name: '印测奶酪', qty: 6 },
]
const SECOND_STORE_QTY = 7 // of PT-C-1

let admin = ''
const made = {}

const app = useProgram(async () => {
  admin = (await api('', 'POST', '/auth/login', { username: 'admin', password: ADMIN_PASSWORD })).token
  await setUpTasks()
})

async function api(token, method, path, body) {
  const payload = await callApi(app.server, path, { method, body, token })
  assert.equal(payload.code, 0, `${method} ${path}: ${payload.message}`)
  return payload.data
}
const rowsOf = (data) => data.list ?? data

// A line of its own, so the waves hold only these orders; every row through the API.
async function setUpTasks() {
  await api(admin, 'PUT', '/config', CENTER)
  await api(admin, 'POST', '/lines', { line_no: 'PL-01', name: '印测线', mileage: 12 })
  const line = rowsOf(await api(admin, 'GET', '/lines')).find((l) => l.line_no === 'PL-01')
  for (const store of STORES) await api(admin, 'POST', '/stores', { ...store, line_id: line.id })
  const stores = rowsOf(await api(admin, 'GET', '/stores?keyword=PS-&page_size=200'))
  made.stores = STORES.map((s) => stores.find((row) => row.store_no === s.store_no))

  for (const sku of AMBIENT) {
    await api(admin, 'POST', '/skus', { ...sku, temp_layer: '常温', unit: '箱', price_deliver: 10, weight_kg: 1, volume_m3: 0.01 })
  }
  for (const sku of CHILLED) {
    await api(admin, 'POST', '/skus', { ...sku, temp_layer: '冷藏', category: '乳品', unit: '盒', price_deliver: 8, weight_kg: 1, volume_m3: 0.01 })
  }
  const skus = rowsOf(await api(admin, 'GET', '/skus?keyword=PT-&page_size=200'))
  const idOf = (no) => skus.find((s) => s.sku_no === no).id

  await api(admin, 'POST', '/vehicles', { plate: '粤印·0001', temp_layer: '冷藏', capacity_kg: 100000, volume_m3: 1000, status: '正常' })
  await api(admin, 'POST', '/drivers', { name: '印司机', phone: '13900000009', line_id: line.id, status: '在岗' })
  const vehicle = rowsOf(await api(admin, 'GET', '/vehicles?keyword=粤印&page_size=200'))[0]
  const driver = rowsOf(await api(admin, 'GET', '/drivers?keyword=印司机&page_size=200'))[0]

  const orders = [
    { store_id: made.stores[0].id, items: AMBIENT.map((s) => ({ sku_id: idOf(s.sku_no), qty: s.qty })) },
    { store_id: made.stores[0].id, items: CHILLED.map((s) => ({ sku_id: idOf(s.sku_no), qty: s.qty })) },
    { store_id: made.stores[1].id, items: [{ sku_id: idOf('PT-C-1'), qty: SECOND_STORE_QTY }] },
  ]
  let date = ''
  for (const order of orders) {
    const { id, order_date: orderDate } = await api(admin, 'POST', '/orders', order)
    date = orderDate
    await api(admin, 'POST', `/orders/${id}/review`, { action: 'approve' })
  }
  await api(admin, 'POST', '/waves/generate', { date, shift: '早班' })
  const waves = await api(admin, 'GET', `/waves?wave_date=${date}&line_id=${line.id}`)
  for (const wave of waves) {
    const { task_id: taskId } = await api(admin, 'POST', '/tasks/assign', { wave_id: wave.id, vehicle_id: vehicle.id, driver_id: driver.id })
    const pickId = rowsOf(await api(admin, 'GET', `/tasks?task_date=${date}&page_size=200`)).find((t) => t.id === taskId).pick_id
    made[wave.temp_layer === '常温' ? 'long' : 'short'] = { taskId, pickId }
  }

  // The chilled task goes all the way out, so its notes carry the dispatch temperature.
  const { taskId, pickId } = made.short
  const { items } = await api(admin, 'GET', `/picks/${pickId}`)
  for (const item of items) await api(admin, 'POST', '/stock/in', { sku_id: item.sku_id, batch_no: `PB-${item.sku_id}`, qty: 100 })
  await api(admin, 'POST', `/picks/${pickId}/confirm`, {
    items: items.map((item) => ({ id: item.id, qty_done: item.qty_plan, qty_short: 0 })),
  })
  const plan = items.reduce((sum, item) => sum + item.qty_plan, 0)
  await api(admin, 'POST', `/loads/${taskId}/verify`, { qty: plan })
  await api(admin, 'POST', `/loads/${taskId}/dispatch`, { temp_out: 3, seal_no: 'SEAL-PRINT-1' })
}

// Opens a print view signed in as the administrator and waits until its sheets are laid out.
async function openView(path) {
  const page = await signedInPage(app.browser, app.server, 'admin', ADMIN_PASSWORD, { viewport: { width: 1366, height: 768 } })
  await page.goto(`${app.server.url}/#${path}`)
  await page.locator('.print-view[data-ready="true"]').waitFor()
  return page
}

// A print view as seen at 1366×768 and printed to an A4 PDF, whose pages are left beside the
// screenshots as PNG images; answers the text of each PDF page.
async function printed(path, name) {
  const page = await openView(path)
  return { page, pages: await pdfPages(page, name) }
}

async function pdfPages(page, name) {
  await screenshot(page, name)
  mkdirSync(ARTIFACTS, { recursive: true })
  const pdf = join(ARTIFACTS, `${name}.pdf`)
  await page.pdf({ path: pdf, format: 'A4', printBackground: true })
  const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' })
  const count = Number(info.match(/^Pages:\s+(\d+)/m)[1])
  assert.match(info, /^Page size:\s+595\.\d+ x 84[12]\.\d+ pts \(A4\)/m)
  execFileSync('pdftoppm', ['-png', '-r', '70', pdf, join(ARTIFACTS, name)])
  const pages = Array.from({ length: count }, (_, i) =>
    execFileSync('pdftotext', ['-layout', '-f', String(i + 1), '-l', String(i + 1), pdf, '-'], { encoding: 'utf8' }))
  return pages
}

const count = (text, part) => text.split(part).length - 1
// pdftotext keeps or drops the narrow spaces between Chinese and digits as the glyphs fall.
const squash = (text) => text.replace(/\s+/g, '')
const has = (text, part) => squash(text).includes(squash(part))

describe('pick list', () => {
  test('a short list is one page with its header, lines, totals and signatures', async () => {
    const { pick } = await api(admin, 'GET', `/picks/${made.short.pickId}`)
    const { page, pages } = await printed(`/print/pick/${made.short.pickId}`, 'print-pick-3')
    assert.equal(pages.length, 1)
    const [text] = pages
    for (const part of [CENTER.center_name, '拣货单', pick.pick_no, pick.task_no, pick.task_date, '早班', '印测线', '冷藏',
      '粤印·0001', '印司机', '乳品区', '3 个品项 · 22 件', '合计：3 个品项，计划 22 件', '拣货员签字', '复核员签字', '第 1 页 / 共 1 页']) {
      assert.ok(has(text, part), `page lacks ${part}:\n${text}`)
    }
    // PT-C-1 carries both stores' pieces.
    assert.match(text, /PT-C-1\s+印测酸奶\s+盒\s+11\b/)
    assert.match(text, /PT-C-3\s+印测奶酪\s+盒\s+6\b/)
    assert.equal(await page.title(), `拣货单 ${pick.pick_no}`)
    await page.context().close()
  })

  test('a list of 60 lines runs over pages, each with the header, and totals on the last', async () => {
    const { pick } = await api(admin, 'GET', `/picks/${made.long.pickId}`)
    const { page, pages } = await printed(`/print/pick/${made.long.pickId}`, 'print-pick-60')
    assert.ok(pages.length >= 2, `${pages.length} pages`)
    pages.forEach((text, i) => {
      for (const part of [CENTER.center_name, pick.pick_no, pick.task_no, '商品编码', '实拣数', '缺品数',
        `第 ${i + 1} 页 / 共 ${pages.length} 页`]) {
        assert.ok(has(text, part), `page ${i + 1} lacks ${part}`)
      }
      assert.equal(has(text, '合计：'), i === pages.length - 1, `totals on page ${i + 1}`)
    })
    const all = pages.join('\n')
    for (const sku of AMBIENT) assert.equal(count(all, sku.sku_no), 1, sku.sku_no)
    assert.ok(has(all, '合计：60 个品项，计划 1830 件'))
    // Zones in their order, each with its 15 lines; a page that goes on inside a zone starts with it again.
    const zones = [...ZONES].map((z) => `${z}区`).sort((a, b) => a.localeCompare(b, 'zh-CN'))
    assert.deepEqual([...squash(all).matchAll(/(\p{Script=Han}{2}区)15个品项/gu)].map((m) => m[1]), zones)
    for (const text of pages.slice(1)) assert.match(squash(text), /缺品数\p{Script=Han}{2}区/u)
    const expected = AMBIENT.filter((s) => `${s.category}区` === zones[0]).reduce((sum, s) => sum + s.qty, 0)
    assert.ok(has(all, `15 个品项 · ${expected} 件`))
    await page.context().close()
  })

  test('"打印" prints through the desktop host when there is one, else through the browser', async () => {
    for (const host of [false, true]) {
      const page = await openView(`/print/pick/${made.short.pickId}`)
      await page.evaluate((withHost) => {
        window.printedBy = []
        window.print = () => window.printedBy.push('browser')
        if (withHost) window.trevantoHost = { minimise() {}, toggleMaximise() {}, quit() {}, print: () => window.printedBy.push('host') }
      }, host)
      await page.getByRole('button', { name: '打印' }).click()
      assert.deepEqual(await page.evaluate(() => window.printedBy), [host ? 'host' : 'browser'])
      await page.context().close()
    }
  })
})

describe('delivery note', () => {
  test("a store's note holds its header, lines, boxes, the dispatch temperature and signatures", async () => {
    const [store] = made.stores
    const { task } = await api(admin, 'GET', `/tasks/${made.short.taskId}`)
    const { page, pages } = await printed(`/print/delivery/${made.short.taskId}?store=${store.id}`, 'print-delivery-store')
    assert.equal(pages.length, 1)
    const [text] = pages
    for (const part of [CENTER.center_name, CENTER.contact_phone, '配送单', task.task_no, task.task_date, '粤印·0001', '印司机',
      '13900000009', STORES[0].name, STORES[0].store_no, STORES[0].address, '07:30-09:30', STORES[0].contact, STORES[0].phone,
      '合计：3 个品项，共 15 件', '实收件数', '少货', '破损', '拒收', '借出周转箱', '回收周转箱', '发车厢温', '3.0 ℃',
      '收货人签字', '司机签字', '第 1 页 / 共 1 页']) {
      assert.ok(has(text, part), `note lacks ${part}:\n${text}`)
    }
    assert.match(text, /PT-C-1\s+印测酸奶\s+盒\s+4\b/)
    assert.ok(!text.includes(STORES[1].name))
    assert.equal(await page.title(), `配送单 ${task.task_no} ${STORES[0].name}`)
    await page.context().close()
  })

  test('"全部门店" prints one note per store, each on a page of its own', async () => {
    const page = await openView(`/print/delivery/${made.short.taskId}?store=${made.stores[1].id}`)
    await page.locator('.store-choice').click()
    await page.getByRole('option', { name: '全部门店' }).click()
    await page.waitForURL(/store=all$/)
    await page.locator('.print-view[data-ready="true"]').waitFor()
    const pages = await pdfPages(page, 'print-delivery-all')
    assert.equal(pages.length, 2)
    assert.ok(has(pages[0], STORES[0].name) && !has(pages[0], STORES[1].name))
    assert.ok(has(pages[1], STORES[1].name) && has(pages[1], `合计：1 个品项，共 ${SECOND_STORE_QTY} 件`))
    for (const text of pages) assert.ok(has(text, '第 1 页 / 共 1 页'))
    await page.context().close()
  })

  test('a store outside the task shows the refusal and nothing to print', async () => {
    const page = await signedInPage(app.browser, app.server, 'admin', ADMIN_PASSWORD)
    await page.goto(`${app.server.url}/#/print/delivery/${made.long.taskId}?store=${made.stores[1].id}`)
    await page.getByText('该门店不在本次配送任务范围内').waitFor()
    await screenshot(page, 'print-delivery-refused')
    assert.equal(await page.getByRole('button', { name: '打印' }).count(), 0)
    await page.context().close()
  })
})
