// The sign-off page in a real browser against the real program: punches, sign-offs, discrepancies and crates.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { ADMIN_PASSWORD, DEFAULT_PASSWORD, screenshot, signedInPage, useProgram } from './harness.mjs'
import { apiCaller, expectedOf, signIn, taskOnTheRoad } from './cycle.mjs'
import { readWorkbook } from './workbook.mjs'
import { cellsOf, choose, countRequests, dialogOf, horizontalScroll, itemOf, optionsOf, typeNumber, textIs, toast } from './widgets.mjs'

const WATER = 2 // ambient
const MILK = 1 // chilled
const OWN_STORE = { id: 1, no: 'MD-001', name: '城东店' } // the seeded store account's store
const OTHER_STORE = { id: 2, no: 'MD-002', name: '城西店' }

let admin
// Two tasks on the road: an ambient one for both stores of line A1 (with the demonstration's approved
// orders of the day), and a chilled one for the store account's store.
let ambient
let chilled

const app = useProgram(async ({ server }) => {
  admin = apiCaller(server, await signIn(server, 'admin', ADMIN_PASSWORD))
  // Orders of the day stay on the day whenever the tests run.
  await admin('PUT', '/config', { order_cutoff: '23:59' })
  ambient = await taskOnTheRoad(admin, {
    shift: '早班',
    orders: [{ store_id: OWN_STORE.id, items: [{ sku_id: WATER, qty: 5 }] }, { store_id: OTHER_STORE.id, items: [{ sku_id: WATER, qty: 3 }] }],
  })
  chilled = await taskOnTheRoad(admin, { shift: '中班', orders: [{ store_id: OWN_STORE.id, items: [{ sku_id: MILK, qty: 2 }] }] })
})

const taskOption = (detail) => `${detail.task.task_no}｜${detail.task.line_name}｜${detail.task.plate}`

async function openSigns(username, password = DEFAULT_PASSWORD, hash = '#/signs') {
  const page = await signedInPage(app.browser, app.server, username, password, { acceptDownloads: true })
  await page.goto(`${app.server.url}/${hash}`)
  await page.locator('.sign-tabs').waitFor()
  await page.waitForLoadState('networkidle')
  return page
}

const visibleRows = (page) => page.locator('.el-tab-pane:visible .el-table__body-wrapper .el-table__row')
const rowWith = (page, text) => visibleRows(page).filter({ hasText: text })

async function openTab(page, name) {
  await page.locator('.sign-tabs .el-tabs__item', { hasText: name }).click()
  await page.locator('.el-tab-pane:visible').waitFor()
}

const crateDiff = async (storeId, month) => (await admin('GET', `/crates?month=${month}`)).find((row) => row.store_id === storeId)?.diff ?? 0

describe('delivery to the store account', () => {
  test('the driver punches the arrival; the store signs within its own store and is reminded of its crates', async () => {
    const driver = await openSigns('driver')
    assert.equal(await driver.getByRole('button', { name: '签收登记' }).count(), 0)
    await driver.getByRole('button', { name: '到店打卡' }).click()
    const punch = dialogOf(driver, '司机到店打卡')
    await punch.waitFor()
    assert.match(await itemOf(punch, '到店时间').locator('input').inputValue(), /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/)
    await choose(driver, itemOf(punch, '配送任务').locator('.el-select'), taskOption(ambient))
    // Two stores of the task are still open: the driver picks one.
    await choose(driver, itemOf(punch, '到店门店').locator('.el-select'), `${OWN_STORE.name}（08:00-10:00）`)
    assert.equal(await itemOf(punch, '厢温').locator('input').inputValue(), '25.0')
    await itemOf(punch, '备注').locator('textarea').fill('卸货口排队 10 分钟')
    await screenshot(driver, 'signs-punch')
    const punched = driver.waitForResponse((res) => new URL(res.url()).pathname === '/api/tracks/punch')
    await punch.getByRole('button', { name: '确认打卡' }).click()
    const { data: verdict } = await (await punched).json()
    await toast(driver, '到店打卡成功')
    await punch.waitFor({ state: 'hidden' })
    const track = rowWith(driver, ambient.task.task_no).filter({ hasText: OWN_STORE.name })
    await track.waitFor()
    const trackCells = await cellsOf(track)
    assert.deepEqual([trackCells[3], trackCells[6], trackCells[7], trackCells[8]], ['08:00 - 10:00', '25℃', verdict.status, '卸货口排队 10 分钟'])
    await driver.context().close()

    const month = ambient.task.task_date.slice(0, 7)
    const reminder = (await crateDiff(OWN_STORE.id, month)) + 8
    const expected = expectedOf(ambient.orders, OWN_STORE.no)
    const store = await openSigns('store')
    // The store receives goods but neither punches nor exports.
    assert.equal(await store.getByRole('button', { name: '到店打卡' }).count(), 0)
    assert.equal(await store.getByRole('button', { name: '导出签收' }).count(), 0)
    for (const tab of ['到店打卡', '签收与差异', '差异处理']) {
      await openTab(store, tab)
      const storeFilter = store.locator('.el-tab-pane:visible .filter-bar .el-select').last()
      await textIs(storeFilter, OWN_STORE.name)
      assert.equal(await storeFilter.locator('.el-select__wrapper.is-disabled').count(), 1, tab)
    }
    await store.locator('.el-tab-pane:visible').getByRole('button', { name: '重置' }).click()
    await textIs(store.locator('.el-tab-pane:visible .filter-bar .el-select').last(), OWN_STORE.name)

    await store.getByRole('button', { name: '签收登记' }).click()
    const sign = dialogOf(store, '门店到货签收')
    await sign.waitFor()
    assert.equal(await itemOf(sign, '收货人').locator('input').inputValue(), '城东店收货员')
    await choose(store, itemOf(sign, '配送任务').locator('.el-select'), taskOption(ambient))
    // The store's account sees only its own store of the task, which is chosen for it.
    await textIs(itemOf(sign, '收货门店').locator('.el-select'), `${OWN_STORE.name}（${OWN_STORE.no}）`)
    const tip = sign.locator('.sign-tip')
    await textIs(tip, `应到数量：${expected} 件　已填写合计：${expected} 件`)
    assert.equal(await tip.locator('b.ok-text').count(), 1)

    const posts = countRequests(store, 'POST', '/api/signs')
    await typeNumber(itemOf(sign, '实收数量').locator('.el-input-number'), expected - 1)
    await textIs(tip, `应到数量：${expected} 件　已填写合计：${expected - 1} 件 （收货与差异之和必须等于应到数量）`)
    assert.equal(await tip.locator('b.danger-text').count(), 1)
    await screenshot(store, 'signs-sign-unbalanced')
    await sign.getByRole('button', { name: '提交签收' }).click()
    await toast(store, `收货数量与差异数量之和必须等于应到数量 ${expected} 件`)
    assert.equal(posts.count, 0)

    await typeNumber(itemOf(sign, '实收数量').locator('.el-input-number'), expected)
    await typeNumber(itemOf(sign, '借出箱数').locator('.el-input-number'), 8)
    await sign.getByRole('button', { name: '提交签收' }).click()
    const box = store.locator('.el-message-box', { hasText: '周转箱提醒' })
    await box.waitFor()
    assert.equal((await box.locator('.el-message-box__message').innerText()).trim(), `签收登记成功。该门店周转箱差额 ${reminder} 个，已自动提醒催还`)
    await screenshot(store, 'signs-crate-reminder')
    await box.getByRole('button', { name: '知道了' }).click()
    assert.equal(posts.count, 1)

    await openTab(store, '签收与差异')
    const signed = rowWith(store, ambient.task.task_no)
    await signed.waitFor()
    const cells = await cellsOf(signed)
    // Signed at the punched arrival.
    assert.deepEqual(cells.slice(2, 12), [OWN_STORE.name, String(expected), String(expected), '0', '0', '0', '8', '0', '正常签收', trackCells[4]])
    await openTab(store, '周转箱台账')
    const ledger = rowWith(store, OWN_STORE.no)
    await ledger.waitFor()
    assert.equal(await ledger.locator('b.danger-text', { hasText: String(reminder) }).count(), 1)
    assert.ok((await cellsOf(ledger)).includes('催还'))
    assert.equal(await visibleRows(store).count(), 1, 'the store sees its own ledger row only')
    await screenshot(store, 'signs-store-crates')
    await store.context().close()
  })

  test('a chilled arrival outside its limits is punched with the temperature alert', async () => {
    const page = await openSigns('dispatch')
    await page.getByRole('button', { name: '到店打卡' }).click()
    const punch = dialogOf(page, '司机到店打卡')
    await punch.waitFor()
    await choose(page, itemOf(punch, '配送任务').locator('.el-select'), taskOption(chilled))
    // One store on the task: it is chosen, and the chilled preset applies.
    await textIs(itemOf(punch, '到店门店').locator('.el-select'), `${OWN_STORE.name}（08:00-10:00）`)
    assert.equal(await itemOf(punch, '厢温').locator('input').inputValue(), '3.0')
    await typeNumber(itemOf(punch, '厢温').locator('.el-input-number'), 8)
    await punch.getByRole('button', { name: '确认打卡' }).click()
    const box = page.locator('.el-message-box', { hasText: '打卡提示' })
    await box.waitFor()
    assert.equal((await box.locator('.el-message-box__message').innerText()).trim(), '到店厢温超出冷藏 0~4℃ 标准，请及时处理')
    await box.getByRole('button', { name: '知道了' }).click()
    assert.equal(await page.locator('.el-message', { hasText: '到店打卡成功' }).count(), 0)
    await rowWith(page, chilled.task.task_no).filter({ hasText: '8℃' }).waitFor()
    await page.context().close()
  })
})

describe('the centre', () => {
  test('signs the last store with a discrepancy, which completes the task, and handles it; a handled one is refused', async () => {
    const expected = expectedOf(ambient.orders, OTHER_STORE.no)
    const page = await openSigns('admin', ADMIN_PASSWORD)
    await page.getByRole('button', { name: '签收登记' }).click()
    const sign = dialogOf(page, '门店到货签收')
    await sign.waitFor()
    await choose(page, itemOf(sign, '配送任务').locator('.el-select'), taskOption(ambient))
    // The store account's store has signed: only the other one is left.
    await textIs(itemOf(sign, '收货门店').locator('.el-select'), `${OTHER_STORE.name}（${OTHER_STORE.no}）`)
    assert.deepEqual(await optionsOf(page, itemOf(sign, '收货门店').locator('.el-select')), [`${OTHER_STORE.name}（${OTHER_STORE.no}）`])
    await typeNumber(itemOf(sign, '实收数量').locator('.el-input-number'), expected - 3)
    await typeNumber(itemOf(sign, '少货数量').locator('.el-input-number'), 2)
    await typeNumber(itemOf(sign, '破损数量').locator('.el-input-number'), 1)
    await itemOf(sign, '备注').locator('input').fill('外箱压损')
    await textIs(sign.locator('.sign-tip'), `应到数量：${expected} 件　已填写合计：${expected} 件`)
    await screenshot(page, 'signs-sign')
    await sign.getByRole('button', { name: '提交签收' }).click()
    await toast(page, '签收登记成功')
    await sign.waitFor({ state: 'hidden' })
    assert.equal((await admin('GET', `/tasks/${ambient.task.id}`)).task.status, '已完成')

    await openTab(page, '差异处理')
    const rows = () => rowWith(page, ambient.task.task_no)
    await rows().nth(1).waitFor()
    const kinds = await Promise.all((await rows().all()).map(async (row) => (await cellsOf(row)).slice(2, 7)))
    assert.deepEqual(kinds, [
      [OTHER_STORE.name, '破损', '1', '外箱压损', '待处理'],
      [OTHER_STORE.name, '少货', '2', '外箱压损', '待处理'],
    ])
    await screenshot(page, 'signs-diffs')

    const handle = dialogOf(page, '差异处理')
    await rows().filter({ hasText: '破损' }).getByRole('button', { name: '处理' }).click()
    await handle.waitFor()
    assert.equal((await handle.locator('.dialog-head').innerText()).trim(), `门店：${OTHER_STORE.name}　类型：破损　数量：1`)
    assert.equal(await handle.getByRole('radio', { name: '补发' }).isChecked(), true)
    await handle.getByText('折让', { exact: true }).click()
    await handle.locator('textarea').fill('按件折让')
    await handle.getByRole('button', { name: '确认处理' }).click()
    await toast(page, '差异已处理')
    await handle.waitFor({ state: 'hidden' })
    const handled = rows().filter({ hasText: '破损' })
    await handled.filter({ hasText: '已处理' }).waitFor()
    assert.deepEqual((await cellsOf(handled)).slice(5, 7), ['折让 按件折让', '已处理'])
    assert.equal(await handled.getByRole('button', { name: '处理' }).count(), 0)

    // Handled elsewhere while the dialog is open: the refusal shows and the input stays.
    await rows().filter({ hasText: '少货' }).getByRole('button', { name: '处理' }).click()
    await handle.waitFor()
    await handle.locator('textarea').fill('补发两箱')
    const [short] = (await admin('GET', `/signs/diffs?store_id=${OTHER_STORE.id}`)).filter((d) => d.type === '少货' && d.handle_status === '待处理')
    await admin('POST', `/signs/diffs/${short.id}/handle`, { result: '补发', remark: '' })
    await handle.getByRole('button', { name: '确认处理' }).click()
    await toast(page, '该差异已处理')
    assert.ok(await handle.isVisible())
    assert.equal(await handle.locator('textarea').inputValue(), '补发两箱')
    await page.context().close()
  })

  test('registers a crate return from the ledger', async () => {
    const month = ambient.task.task_date.slice(0, 7)
    const before = (await admin('GET', `/crates?month=${month}`)).find((row) => row.store_id === OTHER_STORE.id)
    const page = await openSigns('admin', ADMIN_PASSWORD, '#/signs?tab=crates')
    assert.equal((await page.locator('.sign-tabs .el-tabs__item.is-active').innerText()).trim(), '周转箱台账')
    assert.equal(await page.locator('.el-tab-pane:visible .filter-bar input').inputValue(), month)
    await page.getByRole('button', { name: '归还登记' }).click()
    const dialog = dialogOf(page, '周转箱归还登记')
    await dialog.waitFor()
    assert.equal(await itemOf(dialog, '所属月份').locator('input').inputValue(), month)
    const posts = countRequests(page, 'POST', '/api/crates/return')
    await dialog.getByRole('button', { name: '确认归还' }).click()
    await toast(page, '请填写门店、月份和归还数量')
    assert.equal(posts.count, 0)
    await choose(page, itemOf(dialog, '归还门店').locator('.el-select'), OTHER_STORE.name)
    await typeNumber(itemOf(dialog, '归还数量').locator('.el-input-number'), 3)
    await screenshot(page, 'signs-crate-return')
    await dialog.getByRole('button', { name: '确认归还' }).click()
    await toast(page, '周转箱归还登记成功')
    await dialog.waitFor({ state: 'hidden' })
    const row = rowWith(page, OTHER_STORE.no)
    await textIs(row.locator('td').nth(4), String(before.returned + 3))
    assert.equal((await cellsOf(row))[5], String(before.diff - 3))
    await page.context().close()
  })

  test('exports the sign-offs as a workbook', async () => {
    const page = await openSigns('admin', ADMIN_PASSWORD, '#/signs?tab=signs')
    await rowWith(page, ambient.task.task_no).first().waitFor()
    await screenshot(page, 'signs-admin')
    const saved = page.waitForEvent('download')
    await page.getByRole('button', { name: '导出签收' }).click()
    const file = await saved
    assert.match(file.suggestedFilename(), /^配送签收_\d{12}\.xlsx$/)
    await toast(page, '导出成功')
    const { rows } = readWorkbook(await file.path())
    assert.deepEqual(rows[0], ['签收单号', '任务单号', '签收时间', '门店编号', '门店', '应收', '实收', '少货', '破损', '拒收', '借箱', '还箱', '状态', '收货人', '备注'])
    const other = rows.find((row) => row[1] === ambient.task.task_no && row[3] === OTHER_STORE.no)
    assert.deepEqual(other.slice(4, 10), [OTHER_STORE.name, expectedOf(ambient.orders, OTHER_STORE.no), expectedOf(ambient.orders, OTHER_STORE.no) - 3, 2, 1, 0])
    assert.deepEqual([other[12], other[14]], ['存在差异', '外箱压损'])

    for (const [width, height] of [[1366, 768], [1920, 1080]]) {
      await page.setViewportSize({ width, height })
      for (const tab of ['到店打卡', '签收与差异', '差异处理', '周转箱台账']) {
        await openTab(page, tab)
        await page.waitForLoadState('networkidle')
        assert.deepEqual(await horizontalScroll(page), [], `${tab} at ${width}`)
      }
      await screenshot(page, `signs-crates-${width}`)
    }
    await page.context().close()
  })
})
