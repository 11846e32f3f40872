// The freight, reports and dashboard pages in a real browser against the real program.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { ADMIN_PASSWORD, DEFAULT_PASSWORD, screenshot, signedInPage, useProgram } from './harness.mjs'
import { apiCaller, expectedOf, signIn, taskOnTheRoad } from './cycle.mjs'
import { readWorkbook } from './workbook.mjs'
import { cellsOf, countRequests, dialogOf, horizontalScroll, itemOf, typeNumber, textIs, toast } from './widgets.mjs'

const WATER = 2
const STORE = { id: 3, no: 'MD-005', name: '人民路店' } // on line A2, alone in its wave

let admin
let delivered
let month

// A delivery signed with a discrepancy: the month's freight, reports and dashboard have something to show.
const app = useProgram(async ({ server }) => {
  admin = apiCaller(server, await signIn(server, 'admin', ADMIN_PASSWORD))
  await admin('PUT', '/config', { order_cutoff: '23:59' })
  delivered = await taskOnTheRoad(admin, { shift: '早班', orders: [{ store_id: STORE.id, items: [{ sku_id: WATER, qty: 20 }] }] })
  const expected = expectedOf(delivered.orders, STORE.no)
  await admin('POST', '/tracks/punch', { task_id: delivered.task.id, store_id: STORE.id, arrive_at: '', temp: 22, remark: '' })
  await admin('POST', '/signs', { task_id: delivered.task.id, store_id: STORE.id, qty_recv: expected - 2, short_qty: 2, receiver: '孙店长', remark: '少两箱' })
  const { list } = await admin('GET', '/orders')
  month = list[0].order_date.slice(0, 7)
})

async function open(username, password, menuTitle) {
  const page = await signedInPage(app.browser, app.server, username, password, { acceptDownloads: true })
  if (menuTitle) {
    await page.locator('.side-item', { hasText: menuTitle }).click()
    await page.waitForLoadState('networkidle')
  }
  return page
}

const money = (value) => `${value < 0 ? '-' : ''}¥${Math.abs(value).toFixed(2)}`
const cardValue = (page, label) => page.locator('.stat-card:visible', { has: page.locator('.stat-label', { hasText: label }) }).locator('.stat-value')

async function viewportsWithoutSideScroll(page, name) {
  for (const [width, height] of [[1366, 768], [1920, 1080]]) {
    await page.setViewportSize({ width, height })
    await page.waitForTimeout(200)
    assert.deepEqual(await horizontalScroll(page), [], `${name} at ${width}`)
    await screenshot(page, `${name}-${width}`)
  }
}

describe('freight settlement', () => {
  test('generates the month, disputes a row, reconciles it again and takes the payment in two instalments', async () => {
    const page = await open('finance', DEFAULT_PASSWORD, '运费结算')
    const rowOf = () => page.locator('.freight-table .el-table__body-wrapper .el-table__row').filter({ hasText: STORE.no }).filter({ hasText: month })
    const actions = async () => (await rowOf().locator('td').last().locator('button').allInnerTexts()).map((t) => t.trim())

    await page.getByRole('button', { name: '生成运费' }).click()
    const generate = dialogOf(page, '生成月度运费')
    await generate.waitFor()
    assert.equal(await generate.locator('input').inputValue(), month)
    const generated = page.waitForResponse((res) => new URL(res.url()).pathname === '/api/freight/generate')
    await generate.getByRole('button', { name: '生成' }).click()
    const { data: made } = await (await generated).json()
    assert.match(made.message, /^运费生成完成：新增 \d+ 条，更新 \d+ 条$/)
    await toast(page, made.message)
    await generate.waitFor({ state: 'hidden' })

    const freight = (await admin('GET', `/freight?period=${month}&store_id=${STORE.id}`)).list[0]
    await rowOf().waitFor()
    const cells = await cellsOf(rowOf())
    assert.deepEqual(cells.slice(3, 11), [freight.base_fee, freight.mileage_fee, freight.qty_fee, freight.cold_fee, freight.toll_fee, freight.total, 0].map(money).concat(freight.status))
    assert.deepEqual(await actions(), ['对账', '回款'])
    const all = await admin('GET', '/freight')
    await textIs(cardValue(page, '运费合计'), money(all.total_amount))
    await textIs(cardValue(page, '未回款'), money(all.unpaid_amount))
    await textIs(cardValue(page, '对账笔数'), `${all.list.length}笔`)

    const reconcile = dialogOf(page, '运费对账')
    for (const [choice, status, offered] of [['存在差异', '差异待处理', ['对账']], ['对账通过', '已对账', ['对账', '回款']]]) {
      await rowOf().getByRole('button', { name: '对账' }).click()
      await reconcile.waitFor()
      assert.equal((await reconcile.locator('.dialog-head').innerText()).trim(), `门店：${STORE.name}　期间：${month}　金额：${money(freight.total)}`)
      await reconcile.getByText(choice, { exact: true }).click()
      await reconcile.locator('textarea').fill('件数与门店台账核对')
      await reconcile.getByRole('button', { name: '提交' }).click()
      await toast(page, '对账状态已更新')
      await reconcile.waitFor({ state: 'hidden' })
      await rowOf().filter({ hasText: status }).waitFor()
      assert.deepEqual(await actions(), offered, status)
    }

    const pay = dialogOf(page, '回款登记')
    const amount = itemOf(pay, '回款金额')
    await rowOf().getByRole('button', { name: '回款' }).click()
    await pay.waitFor()
    assert.equal(await amount.locator('input').inputValue(), freight.total.toFixed(2))
    assert.equal(await itemOf(pay, '回款方式').locator('.el-select').innerText(), '银行转账')
    const posts = countRequests(page, 'POST', `/api/freight/${freight.id}/payment`)
    await amount.locator('input').fill('')
    await amount.locator('input').blur()
    await pay.getByRole('button', { name: '确认回款' }).click()
    await toast(page, '请填写正确的回款金额')
    assert.equal(posts.count, 0)
    await typeNumber(amount.locator('.el-input-number'), 50)
    await itemOf(pay, '凭证号').locator('input').fill('YH-0001')
    await screenshot(page, 'freight-payment')
    await pay.getByRole('button', { name: '确认回款' }).click()
    await toast(page, '回款登记成功')
    await rowOf().filter({ hasText: '部分回款' }).waitFor()
    assert.equal((await cellsOf(rowOf()))[9], '¥50.00')

    await rowOf().getByRole('button', { name: '回款' }).click()
    await pay.waitFor()
    const rest = Math.round((freight.total - 50) * 100) / 100
    assert.equal(await amount.locator('input').inputValue(), rest.toFixed(2))
    assert.equal((await pay.locator('.dialog-head').innerText()).trim(), `门店：${STORE.name}　合计：${money(freight.total)}　未回款：${money(rest)}`)
    await pay.getByRole('button', { name: '确认回款' }).click()
    await toast(page, '回款登记成功')
    await rowOf().filter({ hasText: '已回款' }).waitFor()
    assert.equal((await cellsOf(rowOf()))[9], money(freight.total))
    assert.deepEqual(await actions(), [])
    const paid = (await admin('GET', `/freight?period=${month}&store_id=${STORE.id}`)).list[0]
    assert.deepEqual([paid.status, paid.paid_amount], ['已回款', freight.total])
    await viewportsWithoutSideScroll(page, 'freight')
    await page.context().close()
  })
})

describe('reports', () => {
  test('every tab shows its figures over the range, the month reports by month, and the shown one exports', async () => {
    const page = await signedInPage(app.browser, app.server, 'admin', ADMIN_PASSWORD, { acceptDownloads: true })
    const asked = new Map()
    page.on('request', (req) => {
      const url = new URL(req.url())
      const type = url.pathname.match(/^\/api\/reports\/(\w+)$/)?.[1]
      if (type) asked.set(type, [url.searchParams.get('start'), url.searchParams.get('end')])
    })
    await page.locator('.side-item', { hasText: '统计报表' }).click()
    await page.waitForLoadState('networkidle')
    const [start, end] = asked.get('ontime')
    assert.match(start, /^\d{4}-\d{2}-\d{2}$/)
    for (const type of ['diff', 'summary']) assert.deepEqual(asked.get(type), [start, end], type)
    for (const type of ['crate', 'freight']) assert.deepEqual(asked.get(type), [start.slice(0, 7), end.slice(0, 7)], type)

    const query = `?start=${start}&end=${end}`
    const ontime = await admin('GET', `/reports/ontime${query}`)
    const late = ontime.summary.reduce((sum, line) => sum + line.late, 0)
    const monthly = `?start=${start.slice(0, 7)}&end=${end.slice(0, 7)}`
    const freight = await admin('GET', `/reports/freight${monthly}`)
    const expectCards = {
      配送准点率: [['配送准点率', `${ontime.rate}%`], ['准点打卡', `${ontime.ontime}次`], ['超时打卡', `${late}次`], ['打卡总数', `${ontime.total}次`]],
      差异率: [['差异率', `${(await admin('GET', `/reports/diff${query}`)).rate}%`]],
      配送汇总: [['配送任务', `${(await admin('GET', `/reports/summary${query}`)).task_count}个`]],
      周转箱流转: [['押金合计', money((await admin('GET', `/reports/crate${monthly}`)).deposit)]],
      运费汇总: [['运费总额', money(freight.total)], ['未回款', money(freight.unpaid)], ['门店数', `${freight.list.length}个`]],
    }
    const picker = page.locator('.page-head .el-date-editor')
    for (const [tab, cards] of Object.entries(expectCards)) {
      await page.locator('.report-tabs .el-tabs__item', { hasText: tab }).click()
      for (const [label, value] of cards) await textIs(cardValue(page, label), value)
      assert.ok(await page.locator('.el-tab-pane:visible .report-table .el-table__row').count() > 0, tab)
      assert.equal(await picker.locator('input').first().isDisabled(), false, tab)
    }
    // The freight tab: every amount with two decimals.
    const amounts = await page.locator('.el-tab-pane:visible .report-table .el-table__row td span.money').allInnerTexts()
    assert.ok(amounts.length > 0 && amounts.every((text) => /^-?¥\d+\.\d{2}$/.test(text.trim())), amounts.join())

    const exported = page.waitForRequest((req) => new URL(req.url()).pathname === '/api/reports/freight/export')
    const saved = page.waitForEvent('download')
    await page.getByRole('button', { name: '导出当前报表' }).click()
    const params = new URL((await exported).url()).searchParams
    assert.deepEqual([params.get('start'), params.get('end')], [start.slice(0, 7), end.slice(0, 7)])
    const file = await saved
    assert.match(file.suggestedFilename(), /^运费汇总_\d{12}\.xlsx$/)
    await toast(page, '导出成功')
    const { rows } = readWorkbook(await file.path())
    assert.deepEqual(rows[0], ['期间', '门店编号', '门店', '线路基价', '里程费', '件数费', '冷链附加', '过路费', '合计', '已回款', '状态'])
    const row = rows.find((r) => r[0] === month && r[1] === STORE.no)
    const listed = freight.list.find((r) => r.period === month && r.store_no === STORE.no)
    assert.deepEqual([row[2], row[8], row[9]], [STORE.name, listed.total, listed.paid_amount])
    await viewportsWithoutSideScroll(page, 'reports-freight')
    await page.locator('.report-tabs .el-tabs__item', { hasText: '配送准点率' }).click()
    await viewportsWithoutSideScroll(page, 'reports-ontime')
    await page.context().close()
  })
})

describe('dashboard', () => {
  test('is the first page after sign-in, and its to-dos lead to the pages that clear them', async () => {
    const page = await signedInPage(app.browser, app.server, 'admin', ADMIN_PASSWORD)
    assert.equal(new URL(page.url()).hash, '#/dashboard')
    const board = await admin('GET', '/dashboard')
    await page.locator('.page-head-title', { hasText: board.greeting }).waitFor()
    await textIs(cardValue(page, '在途配送'), `${board.stats.in_transit}车`)
    await textIs(page.locator('.stat-card', { hasText: '超时预警' }).locator('.stat-desc'), '超时补交待审核要货单')
    await page.locator('.recent-table .el-table__row').first().waitFor()
    // A day without punches has no rate to show.
    const trendValues = await page.locator('.bar-row .bar-value').filter({ hasNotText: '件' }).allInnerTexts()
    assert.deepEqual(trendValues, board.trend.map((day) => (day.total ? `${day.rate}%` : '无打卡')))
    await viewportsWithoutSideScroll(page, 'dashboard')

    const cases = [
      { todo: '周转箱待回收', hash: '#/signs?tab=crates', tab: '周转箱台账' },
      { todo: '签收差异待处理', hash: '#/signs?tab=diffs', tab: '差异处理' },
      { todo: '冷链超温提醒', hash: '#/signs?tab=tracks', tab: '到店打卡' },
      { todo: '门店要货待审核', hash: '#/orders' },
    ]
    for (const c of cases) {
      await page.locator('.side-item', { hasText: '工作台' }).click()
      await page.locator('.todo-row', { hasText: c.todo }).click()
      await page.waitForFunction((hash) => location.hash === hash, c.hash)
      if (c.tab) await textIs(page.locator('.sign-tabs .el-tabs__item.is-active'), c.tab)
    }
    await page.locator('.side-item', { hasText: '工作台' }).click()
    await page.getByRole('button', { name: '查看报表' }).click()
    await page.waitForFunction(() => location.hash === '#/reports')
    await page.context().close()

    // Without the log the latest changes stay hidden; a page or tab the account cannot open is no link.
    const links = [
      { username: 'store', open: ['门店要货待审核', '周转箱待回收', '签收差异待处理'], closed: ['库存效期预警'] },
      { username: 'finance', open: ['门店要货待审核', '签收差异待处理'], closed: ['库存效期预警', '周转箱待回收', '冷链超温提醒'] },
      // Without the waves, tasks waiting to be picked lead to the pick lists.
      { username: 'picker', open: ['波次待拣货'], closed: ['门店要货待审核', '任务待发车'] },
    ]
    for (const { username, open: opened, closed } of links) {
      const other = await signedInPage(app.browser, app.server, username, DEFAULT_PASSWORD)
      assert.equal(new URL(other.url()).hash, '#/dashboard', username)
      await other.locator('.todo-row').first().waitFor()
      assert.equal(await other.locator('.panel-title', { hasText: '最近操作' }).count(), 0, username)
      for (const title of opened) assert.equal(await other.locator('.todo-row.open', { hasText: title }).count(), 1, `${username} ${title}`)
      for (const title of closed) assert.equal(await other.locator('.todo-row.open', { hasText: title }).count(), 0, `${username} ${title}`)
      await other.context().close()
    }
  })
})
