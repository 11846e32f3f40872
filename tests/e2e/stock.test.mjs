// The goods and stock page in a real browser against the real program: the SKU register as the purchaser,
// receipts, issues and counts as the warehouse keeper.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { ADMIN_PASSWORD, DEFAULT_PASSWORD, callApi, screenshot, signedInPage, useProgram } from './harness.mjs'
import {
  actionNames, answerOf, assertFits, bodyRows, cellsOf, choose, countRequests, dialogItem, dialogOf, pane, rowOf,
  settled, toast, typeDate, typeNumber,
} from './widgets.mjs'

const tokens = {}
const app = useProgram(async () => {
  for (const [name, password] of [['admin', ADMIN_PASSWORD], ['keeper', DEFAULT_PASSWORD]]) {
    tokens[name] = (await api('POST', '/auth/login', { username: name, password }, '')).token
  }
})

async function api(method, path, body, token = tokens.admin) {
  const payload = await callApi(app.server, path, { method, body, token })
  assert.equal(payload.code, 0, `${method} ${path}: ${payload.message}`)
  return payload.data
}

// Demonstration goods.
const MILK = { id: 1, name: '伊利鲜牛奶 950mL', no: 'SKU-20861', price: 86.4 }
const WATER = { id: 2, name: '农夫山泉 550mL×24', no: 'SKU-10432' }

const pad = (n) => String(n).padStart(2, '0')
function dayText(offset) {
  const d = new Date()
  d.setDate(d.getDate() + offset)
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
}

const batchesOf = async (keyword) => (await api('GET', `/stock?keyword=${encodeURIComponent(keyword)}`)).list
const stockQty = async (skuNo) => (await api('GET', `/skus?keyword=${skuNo}`)).list[0].stock_qty

async function openStock(username, password = DEFAULT_PASSWORD, viewport = { width: 1366, height: 768 }) {
  const page = await signedInPage(app.browser, app.server, username, password, { viewport, acceptDownloads: true })
  await page.locator('.side-item', { hasText: '商品与库存' }).click()
  await page.locator('.page-head-title', { hasText: '商品与库存管理' }).waitFor()
  await page.waitForLoadState('networkidle')
  await settled(page)
  return page
}

async function openTab(page, title) {
  await page.locator('.el-tabs__item', { hasText: title }).click()
  await pane(page).locator('.el-table').waitFor()
  await settled(page)
}

const headButtons = async (page) => (await page.locator('.page-head-actions button').allInnerTexts()).map((t) => t.trim())
const paneButtons = async (page) => (await pane(page).locator('.filter-bar button').allInnerTexts()).map((t) => t.trim())

describe('the SKU register as the purchaser', () => {
  test('a new SKU without a number gets a drawn one; weight and volume must be above 0', async () => {
    const page = await openStock('purchase')
    // The purchaser keeps the register and reads the stock, but moves no goods.
    assert.deepEqual(await headButtons(page), [])
    assert.deepEqual(await paneButtons(page), ['查询', '重置', '导出商品', '新增商品'])
    assert.deepEqual((await pane(page).locator('.el-table__header th').allInnerTexts()).map((t) => t.trim()),
      ['商品编码', '商品名称', '温层', '分类', '单位', '配送价', '零售价', '保质期(天)', '库存', '存储温度', '状态', '操作'])
    await assertFits(page, 'SKU register at 1366')

    await page.getByRole('button', { name: '新增商品' }).click()
    const dialog = dialogOf(page, '新增商品')
    await dialog.waitFor()
    assert.equal(await dialogItem(dialog, '商品编码').locator('input').getAttribute('placeholder'), '留空则自动生成')
    assert.deepEqual((await dialog.locator('.el-form-item__label').allInnerTexts()).map((t) => t.trim()),
      ['商品编码', '商品名称', '温层', '商品分类', '单位', '存储温度', '配送价', '零售价', '保质期(天)', '安全库存',
        '单件重量(kg)', '单件体积(m³)', '状态'])
    await dialogItem(dialog, '商品名称').locator('input').fill('测试酸奶 200g')
    await choose(page, dialogItem(dialog, '温层').locator('.el-select'), '冷藏')
    await choose(page, dialogItem(dialog, '商品分类').locator('.el-select'), '乳品')
    await dialogItem(dialog, '单位').locator('input').fill('箱（24 杯）')
    await typeNumber(dialogItem(dialog, '配送价'), 56.5)
    await typeNumber(dialogItem(dialog, '单件重量(kg)'), 0)

    const posts = countRequests(page, 'POST', '/api/skus')
    await dialog.getByRole('button', { name: '保存' }).click()
    await dialog.getByText('单件重量必须大于 0').waitFor()
    await dialog.getByText('请填写单件体积(m³)').waitFor()
    assert.equal(posts.count, 0)
    await screenshot(page, 'stock-sku-form')

    await typeNumber(dialogItem(dialog, '单件重量(kg)'), 4.8)
    await typeNumber(dialogItem(dialog, '单件体积(m³)'), 0.024)
    const saved = await answerOf(page, 'POST', '/api/skus', () => dialog.getByRole('button', { name: '保存' }).click())
    assert.equal(saved.status(), 200)
    await toast(page, '保存成功')
    const [created] = (await api('GET', `/skus?keyword=${encodeURIComponent('测试酸奶')}`)).list
    assert.match(created.sku_no, /^SKU-\d{8}-\d{4}$/)
    assert.deepEqual([created.temp_layer, created.category, created.price_deliver, created.weight_kg, created.volume_m3, created.status],
      ['冷藏', '乳品', 56.5, 4.8, 0.024, '在售'])

    // Enter in a text box saves the edit.
    const row = rowOf(pane(page), created.sku_no)
    await row.getByRole('button', { name: '编辑' }).click()
    const edit = dialogOf(page, '编辑商品')
    await edit.waitFor()
    assert.equal(await dialogItem(edit, '商品编码').locator('input').inputValue(), created.sku_no)
    await dialogItem(edit, '存储温度').locator('input').fill('2~6℃')
    const put = await answerOf(page, 'PUT', `/api/skus/${created.id}`, () => dialogItem(edit, '存储温度').locator('input').press('Enter'))
    assert.equal(put.status(), 200)
    await toast(page, '保存成功')
    await row.getByText('2~6℃').waitFor()

    await row.getByRole('button', { name: '删除' }).click()
    const box = page.locator('.el-message-box')
    await box.waitFor()
    assert.equal((await box.locator('.el-message-box__message').innerText()).trim(), '确定删除商品「测试酸奶 200g」吗？删除后不可恢复。')
    await box.getByRole('button', { name: '确认删除' }).click()
    await toast(page, '已删除')
    await row.waitFor({ state: 'detached' })
    assert.equal((await api('GET', `/skus?keyword=${encodeURIComponent('测试酸奶')}`)).total, 0)
    await page.context().close()
  })
})

describe('stock movements as the warehouse keeper', () => {
  test('a receipt needs a batch number, takes its expiry from the date picker and the delivery price when none is given', async () => {
    const before = await stockQty(MILK.no)
    const page = await openStock('keeper')
    assert.deepEqual(await headButtons(page), ['导出库存', '商品入库', '库存盘点'])
    // The keeper reads the register but does not keep it.
    assert.deepEqual(await paneButtons(page), ['查询', '重置'])
    assert.equal(await pane(page).locator('.el-table__header th', { hasText: '操作' }).count(), 0)

    await page.getByRole('button', { name: '商品入库' }).click()
    const dialog = dialogOf(page, '商品入库')
    await dialog.waitFor()
    const batch = dialogItem(dialog, '批次号').locator('input')
    assert.equal(await batch.inputValue(), `B${dayText(0).replaceAll('-', '')}`)
    await choose(page, dialogItem(dialog, '商品').locator('.el-select'), `${MILK.name}（冷藏｜${MILK.no}）`)
    await batch.fill('  ')
    const posts = countRequests(page, 'POST', '/api/stock/in')
    await dialog.getByRole('button', { name: '确认入库' }).click()
    await toast(page, '请选择商品并填写批次号、入库数量')
    assert.equal(posts.count, 0)

    await batch.fill('B-E2E-STOCK')
    const expiry = dayText(5)
    await typeDate(dialogItem(dialog, '到期日期'), expiry)
    await typeNumber(dialogItem(dialog, '入库数量'), 30)
    await dialogItem(dialog, '存放库位').locator('input').fill('冷藏区 A-09')
    await screenshot(page, 'stock-receipt')
    const sent = page.waitForRequest((req) => req.method() === 'POST' && new URL(req.url()).pathname === '/api/stock/in')
    await dialog.getByRole('button', { name: '确认入库' }).click()
    assert.deepEqual((await sent).postDataJSON(),
      { sku_id: MILK.id, batch_no: 'B-E2E-STOCK', expire_date: expiry, qty: 30, price: 0, location: '冷藏区 A-09' })
    await toast(page, '入库成功')
    await dialog.waitFor({ state: 'hidden' })
    const [stored] = await batchesOf('B-E2E-STOCK')
    assert.deepEqual([stored.qty, stored.expire_date, stored.price, stored.location], [30, expiry, MILK.price, '冷藏区 A-09'])
    assert.equal(await stockQty(MILK.no), before + 30)

    // The ledger shows the new batch as near expiry, its days left in red.
    await openTab(page, '库存台账')
    const row = rowOf(pane(page), 'B-E2E-STOCK')
    const cells = await cellsOf(row)
    assert.deepEqual(cells.slice(0, 10), [MILK.no, MILK.name, '冷藏', 'B-E2E-STOCK', '30', '箱（12 瓶）', expiry,
      String(stored.days_left), '临期', '¥86.40'])
    assert.equal(await row.locator('td').nth(7).locator('.danger-text').count(), 1)
    await assertFits(page, 'ledger at 1366')
    await page.context().close()
  })

  test('an issue is bounded by its batch; an empty batch offers none', async () => {
    await api('POST', '/stock/in', { sku_id: WATER.id, batch_no: 'B-E2E-ISSUE', qty: 12, location: '常温区 C-09' })
    await api('POST', '/stock/in', { sku_id: WATER.id, batch_no: 'B-E2E-EMPTY', qty: 3 })
    const [empty] = await batchesOf('B-E2E-EMPTY')
    await api('POST', '/stock/out', { stock_id: empty.id, qty: 3, reason: '报损' })

    const page = await openStock('keeper')
    await openTab(page, '库存台账')
    await pane(page).getByPlaceholder('商品 / 批次号').fill('B-E2E-')
    await pane(page).getByPlaceholder('商品 / 批次号').press('Enter')
    await rowOf(pane(page), 'B-E2E-EMPTY').waitFor()
    await settled(page)
    assert.deepEqual(await actionNames(rowOf(pane(page), 'B-E2E-EMPTY')), [])
    const row = rowOf(pane(page), 'B-E2E-ISSUE')
    assert.deepEqual(await actionNames(row), ['出库'])

    await row.getByRole('button', { name: '出库' }).click()
    const dialog = dialogOf(page, '库存出库')
    await dialog.waitFor()
    assert.equal((await dialog.locator('.issue-head').innerText()).trim(), `商品：${WATER.name}　批次：B-E2E-ISSUE　可用：12 件`)
    // More than the batch holds is brought back to what it holds.
    const qty = dialogItem(dialog, '出库数量')
    await typeNumber(qty, 13)
    assert.equal(await qty.locator('input').inputValue(), '12')
    await typeNumber(qty, 5)
    await dialogItem(dialog, '出库原因').locator('input').fill('调拨')
    const sent = page.waitForRequest((req) => req.method() === 'POST' && new URL(req.url()).pathname === '/api/stock/out')
    await dialog.getByRole('button', { name: '确认出库' }).click()
    const issue = await batchesOf('B-E2E-ISSUE')
    assert.deepEqual((await sent).postDataJSON(), { stock_id: issue[0].id, qty: 5, reason: '调拨' })
    await toast(page, '出库成功')
    await row.locator('td').nth(4).getByText('7', { exact: true }).waitFor()
    assert.equal((await batchesOf('B-E2E-ISSUE'))[0].qty, 7)
    await page.context().close()
  })

  test('a count books the difference and lists it; the alert filter keeps near-expiry batches only', async () => {
    const book = await stockQty(WATER.no)
    const page = await openStock('keeper')
    await openTab(page, '盘点记录')
    assert.deepEqual(await paneButtons(page), ['发起盘点'])
    await pane(page).getByRole('button', { name: '发起盘点' }).click()
    const dialog = dialogOf(page, '库存盘点')
    await dialog.waitFor()
    const posts = countRequests(page, 'POST', '/api/stock/check')
    await dialog.getByRole('button', { name: '提交盘点' }).click()
    await toast(page, '请选择盘点商品')
    assert.equal(posts.count, 0)

    await choose(page, dialogItem(dialog, '商品').locator('.el-select'), `${WATER.name}（${WATER.no}）`)
    await dialog.getByText(`账面库存 ${book} 件`).waitFor()
    await typeNumber(dialogItem(dialog, '实盘数量'), book - 4)
    await dialogItem(dialog, '差异原因').locator('input').fill('破损未登记')
    await screenshot(page, 'stock-count')
    const answer = await answerOf(page, 'POST', '/api/stock/check', () => dialog.getByRole('button', { name: '提交盘点' }).click())
    assert.equal((await answer.json()).data.diff, -4)
    await toast(page, '盘点完成')
    await dialog.waitFor({ state: 'hidden' })
    const row = bodyRows(pane(page)).first()
    await row.getByText('破损未登记').waitFor()
    const cells = await cellsOf(row)
    assert.deepEqual(cells.slice(1, 8), [WATER.no, WATER.name, String(book), String(book - 4), '-4', '破损未登记', '仓管员'])
    assert.equal(await row.locator('td').nth(5).locator('b.danger-text').count(), 1)
    assert.equal(await stockQty(WATER.no), book - 4)

    await openTab(page, '库存台账')
    await choose(page, pane(page).locator('.filter-bar .el-select').nth(1), '7 天内临期')
    const listed = await answerOf(page, 'GET', '/api/stock', () => pane(page).getByRole('button', { name: '查询' }).click())
    assert.equal(new URL(listed.url()).searchParams.get('alert'), '1')
    await settled(page)
    const states = await bodyRows(pane(page)).locator('td:nth-child(9)').allInnerTexts()
    assert.ok(states.length > 0 && states.every((s) => ['临期', '已过期'].includes(s.trim())), states.join())

    const saved = page.waitForEvent('download')
    await page.getByRole('button', { name: '导出库存' }).click()
    const file = await saved
    assert.match(file.suggestedFilename(), /^库存台账_\d{12}\.xlsx$/)
    assert.equal(readFileSync(await file.path()).subarray(0, 2).toString(), 'PK')
    await toast(page, '导出成功')
    await page.context().close()
  })
})

describe('layout', () => {
  test('every tab fits 1366 × 768 and 1920 × 1080 without a sideways scroll', async () => {
    for (const viewport of [{ width: 1366, height: 768 }, { width: 1920, height: 1080 }]) {
      const page = await openStock('admin', ADMIN_PASSWORD, viewport)
      for (const [tab, name] of [['商品档案', 'skus'], ['库存台账', 'ledger'], ['盘点记录', 'checks']]) {
        await openTab(page, tab)
        await assertFits(page, `${tab} at ${viewport.width}`)
        await screenshot(page, `stock-${name}-${viewport.width}`)
      }
      await page.context().close()
    }
  })
})
