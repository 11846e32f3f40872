// The store orders page in a real browser against the real program, as the store, the dispatcher and the administrator.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { ADMIN_PASSWORD, DEFAULT_PASSWORD, callApi, screenshot, signedInPage, useProgram } from './harness.mjs'

const tokens = {}

// Demonstration goods and the seeded store account's store.
const MILK = { id: 1, option: '伊利鲜牛奶 950mL（冷藏）', price: 86.4 }
const WATER = { id: 2, option: '农夫山泉 550mL×24（常温）', price: 28.8 }
const OWN_STORE = 1
const OTHER_STORE = 2

const app = useProgram(async () => {
  for (const [name, password] of [['admin', ADMIN_PASSWORD], ['store', DEFAULT_PASSWORD], ['dispatch', DEFAULT_PASSWORD]]) {
    tokens[name] = (await api('', 'POST', '/auth/login', { username: name, password })).token
  }
})


async function api(token, method, path, body) {
  const payload = await callApi(app.server, path, { method, body, token })
  assert.equal(payload.code, 0, `${method} ${path}: ${payload.message}`)
  return payload.data
}

async function submitOrder(token, storeId, remark = '') {
  const data = await api(token, 'POST', '/orders', { store_id: storeId, remark, items: [{ sku_id: WATER.id, qty: 2 }] })
  return data.order_no
}

const orderHeader = async (orderNo) => {
  const { list } = await api(tokens.admin, 'GET', `/orders?keyword=${orderNo}`)
  return (await api(tokens.admin, 'GET', `/orders/${list[0].id}`)).header
}

// Signs in through the sign-in page and opens the orders page with its first list loaded.
async function openOrders(username, password = DEFAULT_PASSWORD) {
  const page = await signedInPage(app.browser, app.server, username, password, { acceptDownloads: true })
  await page.locator('.side-item', { hasText: '门店要货' }).click()
  await page.locator('.order-table .el-table__row').first().waitFor()
  return page
}

const rowOf = (page, orderNo) => page.locator('.order-table .el-table__body-wrapper .el-table__row', { hasText: orderNo })
const actionsOf = (page, orderNo) => rowOf(page, orderNo).locator('td').last()
const actionNames = async (page, orderNo) => (await actionsOf(page, orderNo).locator('button').allInnerTexts()).map((t) => t.trim())
const clickAction = (page, orderNo, name) => actionsOf(page, orderNo).getByRole('button', { name, exact: true }).click()

const toast = (page, text) => page.locator('.el-message', { hasText: text }).last().waitFor()

// Waits for a rendered text to settle on the expected one.
async function textIs(locator, text) {
  const deadline = Date.now() + 5000
  let seen = (await locator.innerText()).trim()
  while (seen !== text && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 50))
    seen = (await locator.innerText()).trim()
  }
  assert.equal(seen, text)
}

// Opens a select and picks an option from its own list. A list that closes again as the
// dialog lays out its rows is opened once more.
async function choose(page, select, option) {
  const input = select.locator('input')
  const list = page.locator(`[id="${await input.getAttribute('aria-controls')}"]`)
  for (let attempt = 1; ; attempt += 1) {
    await select.click()
    try {
      await list.getByRole('option', { name: option, exact: true }).click({ timeout: 3000 })
      return
    } catch (err) {
      if (attempt === 3) throw err
    }
  }
}

describe('store account', () => {
  test('submits an order with two items, sees the running totals and the new row', async () => {
    const page = await openOrders('store')
    const storeFilter = page.locator('.filter-bar .el-select').nth(2)
    assert.equal(await storeFilter.locator('.el-select__wrapper.is-disabled').count(), 1)
    await textIs(storeFilter, '城东店')
    const listed = await page.locator('.order-table .el-table__body-wrapper .el-table__row td:nth-child(2)').allInnerTexts()
    assert.ok(listed.length > 0 && listed.every((name) => name.trim() === '城东店'), listed.join())

    await page.getByRole('button', { name: '新增要货单' }).click()
    const dialog = page.locator('.el-dialog', { hasText: '新增要货单' })
    await dialog.waitFor()
    await textIs(dialog.locator('.el-form-item', { hasText: '要货门店' }).locator('.el-select'), '城东店')
    const date = await dialog.locator('.el-form-item', { hasText: '要货日期' }).locator('input').inputValue()
    assert.match(date, /^\d{4}-\d{2}-\d{2}$/)

    // The one starting row has no goods: nothing is sent.
    let posted = 0
    page.on('request', (req) => { if (req.method() === 'POST' && new URL(req.url()).pathname === '/api/orders') posted += 1 })
    await dialog.getByRole('button', { name: '保存' }).click()
    await toast(page, '请至少添加一条有效的要货明细')
    assert.equal(posted, 0)

    const total = dialog.locator('.item-total')
    const itemRows = dialog.locator('.item-table .el-table__body-wrapper .el-table__row')
    await choose(page, itemRows.nth(0).locator('.el-select'), MILK.option)
    await itemRows.nth(0).locator('.el-input-number input').fill('3')
    await itemRows.nth(0).locator('.el-input-number input').blur()
    await textIs(total, '合计 3 件，金额 ¥259.20')
    assert.deepEqual((await itemRows.nth(0).locator('td').allInnerTexts()).slice(1, 4).map((t) => t.trim()), ['冷藏', '箱（12 瓶）', '¥86.40'])

    await dialog.getByRole('button', { name: '添加商品' }).click()
    await choose(page, itemRows.nth(1).locator('.el-select'), WATER.option)
    await itemRows.nth(1).locator('.el-input-number input').fill('5')
    await itemRows.nth(1).locator('.el-input-number input').blur()
    await dialog.locator('.el-form-item', { hasText: '备注' }).locator('input').fill('周末备货')
    await textIs(total, '合计 8 件，金额 ¥403.20')
    await textIs(itemRows.nth(1).locator('td').nth(5), '¥144.00')
    await screenshot(page, 'orders-form')

    const answer = page.waitForResponse((res) => res.request().method() === 'POST' && new URL(res.url()).pathname === '/api/orders')
    await dialog.getByRole('button', { name: '保存' }).click()
    const { data } = await (await answer).json()
    await toast(page, '保存成功')
    await dialog.waitFor({ state: 'hidden' })
    const row = rowOf(page, data.order_no)
    await row.waitFor()
    const cells = (await row.locator('td').allInnerTexts()).map((t) => t.trim())
    assert.deepEqual(cells.slice(0, 8), [data.order_no, '城东店', '城区 A1 线', data.order_date, '8', '¥403.20', '待审核', data.late ? '逾期提交' : '正常'])
    assert.deepEqual(await actionNames(page, data.order_no), ['详情', '编辑', '删除'])
    const stored = await orderHeader(data.order_no)
    assert.deepEqual([stored.store_id, stored.total_qty, stored.cold_qty, stored.amount, stored.remark], [OWN_STORE, 8, 3, 403.2, '周末备货'])
    await screenshot(page, 'orders-store')

    // The export is the administrator's (order.export): the store is not offered it.
    assert.equal(await page.getByRole('button', { name: '导出 Excel' }).count(), 0)
    await page.context().close()
  })

  test('edits a pending order in the form filled from it', async () => {
    const { order_no: orderNo } = await api(tokens.store, 'POST', '/orders', {
      store_id: OWN_STORE, remark: '原备注', items: [{ sku_id: MILK.id, qty: 3 }, { sku_id: WATER.id, qty: 5 }],
    })
    const page = await openOrders('store')
    await clickAction(page, orderNo, '编辑')
    const dialog = page.locator('.el-dialog', { hasText: '编辑要货单' })
    await dialog.waitFor()
    const total = dialog.locator('.item-total')
    await textIs(total, '合计 8 件，金额 ¥403.20')
    assert.equal(await dialog.locator('.el-form-item', { hasText: '备注' }).locator('input').inputValue(), '原备注')
    assert.equal(await dialog.locator('.el-form-item', { hasText: '要货门店' }).locator('.el-select__wrapper.is-disabled').count(), 1)

    const itemRows = dialog.locator('.item-table .el-table__body-wrapper .el-table__row')
    await itemRows.nth(0).getByRole('button', { name: '删除' }).click()
    await itemRows.nth(0).locator('.el-input-number input').fill('10')
    await itemRows.nth(0).locator('.el-input-number input').blur()
    await textIs(total, '合计 10 件，金额 ¥288.00')
    const answer = page.waitForResponse((res) => res.request().method() === 'PUT')
    await dialog.getByRole('button', { name: '保存' }).click()
    assert.equal((await answer).status(), 200)
    await toast(page, '保存成功')
    await textIs(rowOf(page, orderNo).locator('td').nth(5), '¥288.00')
    const stored = await orderHeader(orderNo)
    assert.deepEqual([stored.total_qty, stored.cold_qty, stored.amount], [10, 0, 288])
    await page.context().close()
  })

  test('deletes a rejected order through the confirmation, which starts on "取消"; an approved one offers no delete', async () => {
    const rejected = await submitOrder(tokens.store, OWN_STORE)
    const { list } = await api(tokens.admin, 'GET', `/orders?keyword=${rejected}`)
    await api(tokens.dispatch, 'POST', `/orders/${list[0].id}/review`, { action: 'reject', remark: '重复提交' })
    const approved = (await api(tokens.store, 'GET', `/orders?status=${encodeURIComponent('已审核')}`)).list[0].order_no

    const page = await openOrders('store')
    assert.deepEqual(await actionNames(page, rejected), ['详情', '删除'])
    assert.deepEqual(await actionNames(page, approved), ['详情'])

    const box = page.locator('.el-message-box')
    await clickAction(page, rejected, '删除')
    await box.waitFor()
    assert.equal((await box.locator('.el-message-box__title').innerText()).trim(), '删除二次确认')
    assert.equal((await box.locator('.el-message-box__message').innerText()).trim(), `确定删除要货单「${rejected}」吗？删除后不可恢复。`)
    await screenshot(page, 'orders-delete-confirm')
    // Enter out of habit keeps the order: the focus is on "取消".
    await page.waitForFunction(() => document.activeElement?.innerText?.trim() === '取消')
    let deletes = 0
    page.on('request', (req) => { if (req.method() === 'DELETE') deletes += 1 })
    await page.keyboard.press('Enter')
    await box.waitFor({ state: 'hidden' })
    assert.equal(deletes, 0)
    assert.equal(await page.locator('.el-message', { hasText: '删除' }).count(), 0)
    assert.equal(await rowOf(page, rejected).count(), 1)

    await clickAction(page, rejected, '删除')
    await box.getByRole('button', { name: '确认删除' }).click()
    await toast(page, '已删除')
    await rowOf(page, rejected).waitFor({ state: 'detached' })
    assert.equal(deletes, 1)
    await page.context().close()
  })
})

describe('dispatcher', () => {
  test('approves an order and rejects another only with a remark', async () => {
    const approve = await submitOrder(tokens.admin, OTHER_STORE, '门店备注')
    const reject = await submitOrder(tokens.admin, OTHER_STORE, '门店备注')
    const page = await openOrders('dispatch')
    assert.equal(await page.getByRole('button', { name: '新增要货单' }).count(), 0)
    assert.deepEqual(await actionNames(page, approve), ['详情', '审核'])

    // The dispatcher may read lines and stores but not goods; the filters still get their lists.
    await choose(page, page.locator('.filter-bar .el-select').nth(2), '城西店')
    const filtered = page.waitForResponse((res) => new URL(res.url()).pathname === '/api/orders')
    await page.getByRole('button', { name: '查询' }).click()
    assert.equal(new URL((await filtered).url()).searchParams.get('store_id'), String(OTHER_STORE))
    await rowOf(page, approve).waitFor()
    const names = await page.locator('.order-table .el-table__body-wrapper .el-table__row td:nth-child(2)').allInnerTexts()
    assert.ok(names.every((name) => name.trim() === '城西店'), names.join())

    const dialog = page.locator('.el-dialog', { hasText: '要货单审核' })
    await clickAction(page, approve, '审核')
    await dialog.waitFor()
    assert.match(await dialog.locator('.review-head').innerText(), new RegExp(`单号：${approve}\\s*门店：城西店`))
    assert.equal(await dialog.getByRole('radio', { name: '通过' }).isChecked(), true)
    await dialog.getByRole('button', { name: '提交' }).click()
    await toast(page, '审核已提交')
    await dialog.waitFor({ state: 'hidden' })
    await page.waitForFunction((no) => [...document.querySelectorAll('.order-table .el-table__body-wrapper .el-table__row')]
      .some((row) => row.innerText.includes(no) && row.innerText.includes('已审核')), approve)
    assert.deepEqual(await actionNames(page, approve), ['详情'])
    const approved = await orderHeader(approve)
    assert.deepEqual([approved.status, approved.remark, approved.reviewed_by], ['已审核', '门店备注', '调度员'])

    let reviews = 0
    page.on('request', (req) => { if (req.url().endsWith('/review')) reviews += 1 })
    await clickAction(page, reject, '审核')
    await dialog.waitFor()
    await dialog.getByText('驳回', { exact: true }).click()
    const remark = dialog.getByPlaceholder('驳回时请填写原因')
    for (const blank of ['', '   ']) {
      await remark.fill(blank)
      await dialog.getByRole('button', { name: '提交' }).click()
      await toast(page, '驳回时请填写审核意见')
    }
    assert.equal(reviews, 0)
    await remark.fill('品项与昨日重复')
    await screenshot(page, 'orders-review')
    await dialog.getByRole('button', { name: '提交' }).click()
    await toast(page, '审核已提交')
    assert.equal(reviews, 1)
    const rejected = await orderHeader(reject)
    assert.deepEqual([rejected.status, rejected.remark], ['已驳回', '品项与昨日重复'])

    await clickAction(page, reject, '详情')
    const detail = page.locator('.el-dialog', { hasText: '要货单详情' })
    await detail.waitFor()
    assert.deepEqual((await detail.locator('.detail-value').allInnerTexts()).map((t) => t.trim()),
      [reject, '城西店', '城区 A1 线', rejected.order_date, '已驳回'])
    assert.match(await detail.locator('.detail-sum').innerText(), /合计 2 件（常温 2 \/ 冷链 0），金额\s*¥57\.60/)
    assert.match(await detail.innerText(), /审核人：调度员\s*审核时间：\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}/)
    assert.match(await detail.innerText(), /备注：品项与昨日重复/)
    await screenshot(page, 'orders-detail')
    await page.context().close()
  })
})

describe('administrator', () => {
  test('deleting the only order of the last page goes back one page', async () => {
    // Pending orders only, so that the last page's one row can be deleted.
    const pending = () => api(tokens.admin, 'GET', `/orders?status=${encodeURIComponent('待审核')}`)
    for (let n = (await pending()).total; n % 10 !== 1; n += 1) await submitOrder(tokens.admin, OTHER_STORE)
    const last = Math.ceil((await pending()).total / 10)
    assert.ok(last >= 2)

    const page = await openOrders('admin', ADMIN_PASSWORD)
    await screenshot(page, 'orders-admin')
    await choose(page, page.locator('.filter-bar .el-select').nth(0), '待审核')
    await page.getByRole('button', { name: '查询' }).click()
    const pager = page.locator('.el-pagination')
    await choose(page, pager.locator('.el-select'), '10条/页')
    await pager.locator('.el-pager li', { hasText: new RegExp(`^${last}$`) }).click()
    await page.waitForFunction(() => document.querySelectorAll('.order-table .el-table__body-wrapper .el-table__row').length === 1)
    const only = (await page.locator('.order-table .el-table__body-wrapper .el-table__row td').first().innerText()).trim()

    const reload = page.waitForResponse((res) => new URL(res.url()).pathname === '/api/orders')
    await clickAction(page, only, '删除')
    await page.locator('.el-message-box').getByRole('button', { name: '确认删除' }).click()
    const asked = new URL((await reload).url()).searchParams
    assert.deepEqual([asked.get('page'), asked.get('page_size'), asked.get('status')], [String(last - 1), '10', '待审核'])
    await toast(page, '已删除')
    await page.waitForFunction(() => document.querySelectorAll('.order-table .el-table__body-wrapper .el-table__row').length === 10)
    assert.equal((await pager.locator('.el-pager li.is-active').innerText()).trim(), String(last - 1))
    await page.context().close()
  })

  test('exports the filtered orders as a workbook named after the page', async () => {
    const page = await openOrders('admin', ADMIN_PASSWORD)
    await choose(page, page.locator('.filter-bar .el-select').nth(0), '待审核')
    const asked = page.waitForRequest((req) => new URL(req.url()).pathname === '/api/orders/export')
    const saved = page.waitForEvent('download')
    await page.getByRole('button', { name: '导出 Excel' }).click()
    assert.equal(new URL((await asked).url()).searchParams.get('status'), '待审核')
    const file = await saved
    assert.match(file.suggestedFilename(), /^门店要货_\d{12}\.xlsx$/)
    assert.equal(readFileSync(await file.path()).subarray(0, 2).toString(), 'PK')
    await toast(page, '导出成功')
    await page.context().close()
  })
})

describe('care for the user', () => {
  test('a page asks only for the lookups the account may read', async () => {
    for (const [username, refused] of [['store', ['/api/stores', '/api/lines']], ['dispatch', ['/api/skus']]]) {
      const page = await signedInPage(app.browser, app.server, username, DEFAULT_PASSWORD)
      await page.goto(`${app.server.url}/#/about`)
      await page.locator('.about-card').waitFor()
      const answers = []
      page.on('response', (res) => answers.push({ path: new URL(res.url()).pathname, status: res.status() }))
      await page.locator('.side-item', { hasText: '门店要货' }).click()
      await page.locator('.order-table .el-table__row').first().waitFor()
      await page.waitForLoadState('networkidle')
      const api = answers.filter((a) => a.path.startsWith('/api/'))
      assert.deepEqual(api.filter((a) => a.status !== 200), [], username)
      for (const path of refused) assert.ok(!api.some((a) => a.path === path), `${username} asks for ${path}`)
      assert.ok(api.some((a) => a.path === '/api/orders'), username)
      await page.context().close()
    }
  })

  test('the order form keeps its input on Esc, offers no past day, and a late order names the day it moved to', async () => {
    const cutoff = (await api(tokens.admin, 'GET', '/config')).find((row) => row.key === 'order_cutoff').value
    // Every moment after midnight is after this cut-off.
    await api(tokens.admin, 'PUT', '/config', { order_cutoff: '00:00' })
    try {
      const page = await openOrders('admin', ADMIN_PASSWORD)
      await page.getByRole('button', { name: '新增要货单' }).click()
      const dialog = page.locator('.el-dialog', { hasText: '新增要货单' })
      await dialog.waitFor()
      await page.waitForFunction(() => document.activeElement?.closest('.el-form-item')?.innerText.includes('要货门店'))

      const remark = dialog.locator('.el-form-item', { hasText: '备注' }).locator('input')
      await remark.fill('半张单子')
      await remark.press('Escape')
      await page.waitForTimeout(300)
      assert.ok(await dialog.isVisible(), 'Esc keeps the dialog')
      assert.equal(await remark.inputValue(), '半张单子')

      await dialog.locator('.el-form-item', { hasText: '要货日期' }).locator('input').click()
      const cells = page.locator('.el-date-table:visible td')
      await cells.first().waitFor()
      const states = await cells.evaluateAll((tds) => tds.map((td) => ({ today: td.classList.contains('today'), disabled: td.classList.contains('disabled') })))
      const todayAt = states.findIndex((cell) => cell.today)
      assert.ok(todayAt >= 0)
      assert.ok(states.slice(0, todayAt).every((cell) => cell.disabled), 'every earlier day is disabled')
      assert.ok(states.slice(todayAt).every((cell) => !cell.disabled), 'today and later are offered')
      await page.keyboard.press('Escape')

      await choose(page, dialog.locator('.el-form-item', { hasText: '要货门店' }).locator('.el-select'), '城西店（MD-002）')
      await choose(page, dialog.locator('.item-table .el-table__body-wrapper .el-table__row').first().locator('.el-select'), WATER.option)
      const answer = page.waitForResponse((res) => res.request().method() === 'POST' && new URL(res.url()).pathname === '/api/orders')
      await dialog.getByRole('button', { name: '保存' }).click()
      const { data } = await (await answer).json()
      assert.equal(data.late, true)
      await toast(page, `保存成功，已过截单时间，要货日期顺延至 ${data.order_date}`)
      await screenshot(page, 'orders-late')
      await page.context().close()
    } finally {
      await api(tokens.admin, 'PUT', '/config', { order_cutoff: cutoff })
    }
  })

  test('several requests ended by one lost session show one toast', async () => {
    const page = await signedInPage(app.browser, app.server, 'admin', ADMIN_PASSWORD)
    await page.goto(`${app.server.url}/#/about`)
    await page.locator('.about-card').waitFor()
    let refused = 0
    await page.route('**/api/**', (route) => {
      refused += 1
      return route.fulfill({ status: 401, contentType: 'application/json', body: JSON.stringify({ code: 1, message: '登录状态已失效，请重新登录' }) })
    })
    await page.locator('.side-item', { hasText: '门店要货' }).click()
    await page.waitForFunction(() => location.hash === '#/login')
    await page.waitForLoadState('networkidle')
    await page.waitForTimeout(300)
    assert.ok(refused >= 2, `${refused} requests`)
    assert.equal(await page.locator('.el-message', { hasText: '登录状态已失效，请重新登录' }).count(), 1)
    await page.context().close()
  })
})
