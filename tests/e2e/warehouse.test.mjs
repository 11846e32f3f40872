// One delivery through the warehouse pages in a real browser against the real program: the keeper receives
// stock, the dispatcher makes the day's waves and assigns the chilled one, the picker confirms it short and
// then complete, the keeper checks the load, and the dispatcher sends it off once the compartment is cold enough.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { ADMIN_PASSWORD, DEFAULT_PASSWORD, callApi, screenshot, signedInPage, useProgram } from './harness.mjs'
import {
  actionNames, answerOf, assertFits, bodyRows, cellsOf, choose, countRequests, dialogItem, dialogOf, optionsOf, pane,
  rowOf, settled, toast, typeDate, typeNumber,
} from './widgets.mjs'

let admin = ''
const app = useProgram(async () => {
  admin = (await api('POST', '/auth/login', { username: 'admin', password: ADMIN_PASSWORD }, '')).token
})

async function api(method, path, body, token = admin) {
  const payload = await callApi(app.server, path, { method, body, token })
  assert.equal(payload.code, 0, `${method} ${path}: ${payload.message}`)
  return payload.data
}

const pad = (n) => String(n).padStart(2, '0')
function dayText(offset = 0) {
  const d = new Date()
  d.setDate(d.getDate() + offset)
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
}

// The demonstration data approves one order of each of the two stores of line A1 for today: ambient goods
// and chilled ones (24 cases of milk, 12 of yogurt). Its cold vehicles are the refrigerated ones; of its
// drivers 陈建国 drives line A1 and 郑国华 no line in particular.
const MILK = { id: 1, no: 'SKU-20861', name: '伊利鲜牛奶 950mL' }
const COLD_VEHICLES = ['粤K·F2038（冷藏｜3500 kg / 18 m³）', '粤K·F2115（冷藏｜3500 kg / 18 m³）', '外协-01（冷藏｜12000 kg / 55 m³）']
const AMBIENT_VEHICLES = ['粤K·F2076（常温｜8000 kg / 42 m³）', '粤K·F2093（常温｜8000 kg / 42 m³）', '粤K·F2120（常温｜2000 kg / 10 m³）']
const LINE_DRIVERS = ['陈建国（13700000001｜城区 A1 线）', '郑国华（13700000006｜未绑定线路）']

const milkStock = async () => (await api('GET', `/skus?keyword=${MILK.no}`)).list[0].stock_qty
const pickOf = async (id) => api('GET', `/picks/${id}`)

async function openPage(username, menu, title, viewport = { width: 1366, height: 768 }) {
  const password = username === 'admin' ? ADMIN_PASSWORD : DEFAULT_PASSWORD
  const page = await signedInPage(app.browser, app.server, username, password, { viewport })
  await page.locator('.side-item', { hasText: menu }).click()
  await page.locator('.page-head-title', { hasText: title }).waitFor()
  await page.waitForLoadState('networkidle')
  await settled(page)
  return page
}

// What the run carries from one step to the next.
const run = { stockBefore: 0, coldWave: null, task: null, pickId: 0, seal: '' }

describe('one delivery from receipt to departure', () => {
  test('the keeper receives milk with an expiry date from the picker', async () => {
    run.stockBefore = await milkStock()
    const page = await openPage('keeper', '商品与库存', '商品与库存管理')
    await page.getByRole('button', { name: '商品入库' }).click()
    const dialog = dialogOf(page, '商品入库')
    await dialog.waitFor()
    await choose(page, dialogItem(dialog, '商品').locator('.el-select'), `${MILK.name}（冷藏｜${MILK.no}）`)
    await dialogItem(dialog, '批次号').locator('input').fill('B-E2E-RUN')
    await typeDate(dialogItem(dialog, '到期日期'), dayText(20))
    await typeNumber(dialogItem(dialog, '入库数量'), 40)
    await dialog.getByRole('button', { name: '确认入库' }).click()
    await toast(page, '入库成功')
    const [batch] = (await api('GET', '/stock?keyword=B-E2E-RUN')).list
    assert.deepEqual([batch.qty, batch.expire_date, batch.expiry_status], [40, dayText(20), '正常'])
    assert.equal(await milkStock(), run.stockBefore + 40)
    await page.context().close()
  })

  test('the dispatcher generates the day\'s waves, one per layer of the line', async () => {
    const page = await openPage('dispatch', '波次与调度', '波次与调度管理')
    await page.getByRole('button', { name: '生成波次' }).click()
    const dialog = dialogOf(page, '生成波次')
    await dialog.waitFor()
    assert.equal(await dialogItem(dialog, '波次日期').locator('input').inputValue(), dayText())
    assert.equal((await dialogItem(dialog, '配送班次').locator('.el-select__placeholder').innerText()).trim(), '早班')
    const answer = await answerOf(page, 'POST', '/api/waves/generate', () => dialog.getByRole('button', { name: '生成' }).click())
    assert.deepEqual((await answer.request()).postDataJSON(), { date: dayText(), shift: '早班' })
    await toast(page, '已生成 2 个波次')
    await dialog.waitFor({ state: 'hidden' })

    const waves = await api('GET', `/waves?wave_date=${dayText()}`)
    assert.deepEqual(waves.map((w) => [w.temp_layer, w.total_qty, w.status]).sort(), [['冷藏', 36, '待排车'], ['常温', 126, '待排车']])
    run.coldWave = waves.find((w) => w.temp_layer === '冷藏')
    const row = rowOf(pane(page), run.coldWave.wave_no)
    await row.waitFor()
    assert.deepEqual((await cellsOf(row)).slice(0, 9), [run.coldWave.wave_no, dayText(), '早班', '城区 A1 线', '冷藏', '2', '36', '待排车', '-'])
    assert.deepEqual(await actionNames(row), ['详情', '排车分配'])
    await row.getByRole('button', { name: '详情' }).click()
    const detail = dialogOf(page, '波次详情')
    await detail.waitFor()
    assert.deepEqual((await detail.locator('.detail-grid-value').allInnerTexts()).map((t) => t.trim()),
      [run.coldWave.wave_no, '城区 A1 线', '早班', '冷藏', '36 件', '待排车'])
    assert.deepEqual((await bodyRows(detail.locator('.el-table').first()).locator('td:nth-child(2)').allInnerTexts()).sort(), ['城东店', '城西店'])
    await screenshot(page, 'waves-detail')
    await detail.getByRole('button', { name: '关闭', exact: true }).click()
    await detail.waitFor({ state: 'hidden' })

    // A second run for the same date and shift makes nothing new.
    await page.getByRole('button', { name: '生成波次' }).click()
    await dialog.getByRole('button', { name: '生成' }).click()
    await toast(page, '当日没有可生成波次的已审核要货单')
    assert.equal((await api('GET', `/waves?wave_date=${dayText()}`)).length, 2)
    await page.context().close()
  })

  test('a cold wave offers only cold vehicles under the fixed banner, an ambient one only ambient vehicles', async () => {
    const page = await openPage('dispatch', '波次与调度', '波次与调度管理')
    const dialog = dialogOf(page, '排车分配任务')
    const ambient = (await api('GET', `/waves?wave_date=${dayText()}&temp_layer=${encodeURIComponent('常温')}`))[0]
    await rowOf(pane(page), ambient.wave_no).getByRole('button', { name: '排车分配' }).click()
    await dialog.waitFor()
    assert.equal(await dialog.locator('.el-alert').count(), 0)
    assert.deepEqual(await optionsOf(page, dialogItem(dialog, '配送车辆').locator('.el-select')), AMBIENT_VEHICLES)
    await dialog.getByRole('button', { name: '取消' }).click()
    await dialog.waitFor({ state: 'hidden' })

    await rowOf(pane(page), run.coldWave.wave_no).getByRole('button', { name: '排车分配' }).click()
    await dialog.waitFor()
    assert.equal((await dialog.locator('.el-alert').innerText()).trim(), '冷链商品不能分配常温车辆，系统已过滤常温车辆')
    assert.deepEqual((await dialog.locator('.detail-grid-value').allInnerTexts()).map((t) => t.trim()),
      [run.coldWave.wave_no, '城区 A1 线', '冷藏', '36 件'])
    const vehicle = dialogItem(dialog, '配送车辆').locator('.el-select')
    const driver = dialogItem(dialog, '配送司机').locator('.el-select')
    assert.deepEqual(await optionsOf(page, vehicle), COLD_VEHICLES)
    assert.deepEqual(await optionsOf(page, driver), LINE_DRIVERS)

    const posts = countRequests(page, 'POST', '/api/tasks/assign')
    await dialog.getByRole('button', { name: '确认排车' }).click()
    await toast(page, '请选择配送车辆和司机')
    assert.equal(posts.count, 0)
    await choose(page, vehicle, COLD_VEHICLES[0])
    await choose(page, driver, LINE_DRIVERS[0])
    await screenshot(page, 'waves-assign')
    const answer = await answerOf(page, 'POST', '/api/tasks/assign', () => dialog.getByRole('button', { name: '确认排车' }).click())
    const { data } = await answer.json()
    await toast(page, `排车成功，任务号 ${data.task_no}，装载率 ${data.load_rate}%`)
    await dialog.waitFor({ state: 'hidden' })

    const [task] = (await api('GET', `/tasks?keyword=${data.task_no}`)).list
    assert.deepEqual([task.wave_id, task.plate, task.driver_name, task.status, task.qty], [run.coldWave.id, '粤K·F2038', '陈建国', '待拣货', 36])
    run.task = task
    run.pickId = task.pick_id
    const row = rowOf(pane(page), run.coldWave.wave_no)
    await row.getByText('已排车').waitFor()
    assert.deepEqual(await actionNames(row), ['详情', '查看任务'])

    await row.getByRole('button', { name: '查看任务' }).click()
    const detail = dialogOf(page, '配送任务详情')
    await detail.waitFor()
    assert.deepEqual((await detail.locator('.detail-grid-value').allInnerTexts()).map((t) => t.trim()),
      [task.task_no, '城区 A1 线', '粤K·F2038（冷藏）', '陈建国', '36 件', `${task.load_rate}%`])
    assert.deepEqual(await bodyRows(detail.locator('.el-table').first()).locator('td:nth-child(2)').allInnerTexts(), ['城东店', '城西店'])
    await screenshot(page, 'waves-task-detail')
    await page.context().close()
  })

  test('the picker confirms a shortage, then reconfirms from what was picked without offering less', async () => {
    const page = await openPage('picker', '拣货管理', '拣货管理')
    const { pick } = await pickOf(run.pickId)
    const row = rowOf(page.locator('.pick-table'), pick.pick_no)
    assert.deepEqual(await actionNames(row), ['详情', '拣货确认', '打印拣货单'])
    await row.getByRole('button', { name: '拣货确认' }).click()
    const dialog = dialogOf(page, '拣货确认')
    await dialog.waitFor()
    assert.equal(await dialog.locator('.detail-grid input').inputValue(), '拣货员')
    const lines = bodyRows(dialog)
    const milk = lines.filter({ hasText: MILK.name })
    const sums = dialog.locator('.confirm-sums')
    assert.equal((await sums.innerText()).trim(), '计划 36 件，实拣 36 件，缺品 0 件')
    await typeNumber(milk.locator('.el-input-number'), 20)
    assert.equal((await milk.locator('td').nth(5).innerText()).trim(), '4')
    assert.equal(await milk.locator('td').nth(5).locator('.danger-text').count(), 1)
    assert.equal((await sums.innerText()).trim(), '计划 36 件，实拣 32 件，缺品 4 件')

    // Without a picker nothing is sent.
    await dialog.locator('.detail-grid input').fill(' ')
    const posts = countRequests(page, 'POST', `/api/picks/${run.pickId}/confirm`)
    await dialog.getByRole('button', { name: '确认拣货' }).click()
    await toast(page, '请填写拣货人')
    assert.equal(posts.count, 0)
    await dialog.locator('.detail-grid input').fill('何秀兰')
    await screenshot(page, 'picks-confirm-short')
    const sent = page.waitForRequest((req) => req.method() === 'POST' && new URL(req.url()).pathname === `/api/picks/${run.pickId}/confirm`)
    await dialog.getByRole('button', { name: '确认拣货' }).click()
    const body = (await sent).postDataJSON()
    assert.equal(body.picker_name, '何秀兰')
    assert.deepEqual(body.items.map(({ qty_done, qty_short }) => [qty_done, qty_short]), [[20, 4], [12, 0]])
    await toast(page, '拣货确认成功')
    await dialog.waitFor({ state: 'hidden' })
    await row.getByText('缺品完成').waitFor()
    // The four characters of the status tag are not cut.
    await assertFits(page, 'picks with a shortage')
    assert.equal((await row.locator('td').nth(5).innerText()).trim(), '36 / 32 / 4')
    assert.deepEqual(await actionNames(row), ['详情', '拣货确认', '打印拣货单'])
    assert.equal(await milkStock(), run.stockBefore + 40 - 20)

    // The second confirmation starts from the 20 picked; fewer is not offered.
    await row.getByRole('button', { name: '拣货确认' }).click()
    await dialog.waitFor()
    const box = milk.locator('.el-input-number')
    assert.equal(await box.locator('input').inputValue(), '20')
    assert.equal(await box.locator('.el-input-number__decrease.is-disabled').count(), 1)
    await typeNumber(box, 18)
    assert.equal(await box.locator('input').inputValue(), '20')
    await typeNumber(box, 24)
    assert.equal((await sums.innerText()).trim(), '计划 36 件，实拣 36 件，缺品 0 件')
    await dialog.getByRole('button', { name: '确认拣货' }).click()
    await toast(page, '拣货确认成功')
    await row.getByText('已完成').waitFor()
    assert.deepEqual(await actionNames(row), ['详情', '打印拣货单'])

    const after = await pickOf(run.pickId)
    assert.deepEqual([after.pick.status, after.pick.qty_done, after.pick.qty_short], ['已完成', 36, 0])
    // The second confirmation took only the four pieces more.
    assert.equal(await milkStock(), run.stockBefore + 40 - 24)
    assert.equal((await api('GET', `/tasks/${run.task.id}`)).task.status, '待装车')
    await page.context().close()
  })

  test('the keeper checks the load and may not dispatch it', async () => {
    const page = await openPage('keeper', '装车与发车', '装车与发车管理')
    const row = rowOf(page.locator('.load-table'), run.task.task_no)
    assert.deepEqual((await cellsOf(row)).slice(8, 13), ['未复核', '-', '-', '待装车', '装车复核'])
    await row.getByRole('button', { name: '装车复核' }).click()
    const dialog = dialogOf(page, '装车复核')
    await dialog.waitFor()
    assert.deepEqual((await dialog.locator('.detail-grid-value').allInnerTexts()).map((t) => t.trim()),
      [run.task.task_no, '城区 A1 线', '粤K·F2038', '36 件'])
    // The task number keeps one line in the four columns of the summary.
    const numberLines = await dialog.locator('.detail-grid-value').first().evaluate((el) => {
      const range = document.createRange()
      range.selectNodeContents(el)
      return range.getClientRects().length
    })
    assert.equal(numberLines, 1)
    assert.equal(await dialogItem(dialog, '复核数量').locator('input').inputValue(), '36')
    assert.equal(await dialogItem(dialog, '复核人').locator('input').inputValue(), '仓管员')
    // A count that differs from the task is the server's refusal, and the dialog stays.
    await typeNumber(dialogItem(dialog, '复核数量'), 35)
    await dialog.getByRole('button', { name: '确认复核' }).click()
    await toast(page, '复核数量与任务件数不一致（任务 36 件）')
    assert.ok(await dialog.isVisible())
    await typeNumber(dialogItem(dialog, '复核数量'), 36)
    await dialog.getByRole('button', { name: '确认复核' }).click()
    await toast(page, '装车复核完成')
    await row.getByText('已复核').waitFor()
    assert.deepEqual((await cellsOf(row)).slice(11, 13), ['待发车', '打印配送单'])
    await page.context().close()
  })

  test('the dispatcher is refused 4.5 ℃ in the page, then dispatches at 3 ℃', async () => {
    const page = await openPage('dispatch', '装车与发车', '装车与发车管理')
    const row = rowOf(page.locator('.load-table'), run.task.task_no)
    await row.getByRole('button', { name: '发车登记' }).click()
    const dialog = dialogOf(page, '发车登记')
    await dialog.waitFor()
    assert.equal((await dialog.locator('.detail-grid-value').last().innerText()).trim(), '0 ~ 4℃')
    assert.equal((await dialog.locator('.el-alert').innerText()).trim(), '冷藏商品发车前请确认厢温符合标准，超温将被系统阻断')
    const temp = dialogItem(dialog, '车厢温度')
    assert.equal(await temp.locator('input').inputValue(), '3.0')
    run.seal = await dialogItem(dialog, '封签号').locator('input').inputValue()
    assert.match(run.seal, /^SEAL-\d{8}$/)

    const posts = countRequests(page, 'POST', `/api/loads/${run.task.id}/dispatch`)
    await typeNumber(temp, 4.5)
    await dialog.getByRole('button', { name: '发车', exact: true }).click()
    await toast(page, '冷藏车厢温 4.5℃ 不符合 0~4℃ 标准，禁止发车')
    assert.equal(posts.count, 0)
    assert.ok(await dialog.isVisible())
    await screenshot(page, 'loads-dispatch-refused')

    await typeNumber(temp, 3)
    await dialog.getByRole('button', { name: '发车', exact: true }).click()
    const box = page.locator('.el-message-box')
    await box.waitFor()
    assert.equal((await box.locator('.el-message-box__title').innerText()).trim(), '发车确认')
    assert.equal((await box.locator('.el-message-box__message').innerText()).trim(), '确认车辆 粤K·F2038 发车？发车后任务进入配送中状态。')
    const sent = page.waitForRequest((req) => req.method() === 'POST' && new URL(req.url()).pathname === `/api/loads/${run.task.id}/dispatch`)
    await box.getByRole('button', { name: '确认发车' }).click()
    assert.deepEqual((await sent).postDataJSON(), { temp_out: 3, seal_no: run.seal, remark: '' })
    await toast(page, '发车成功')
    await row.getByText('配送中').waitFor()
    assert.deepEqual((await cellsOf(row)).slice(9, 11), ['3℃', run.seal])
    assert.equal(posts.count, 1)

    const [load] = (await api('GET', `/loads?keyword=${run.task.task_no}`))
    assert.deepEqual([load.status, load.load_status, load.temp_out, load.seal_no, load.checker], ['配送中', '已发车', 3, run.seal, '仓管员'])
    await page.context().close()
  })
})

describe('layout', () => {
  test('the waves, picking and loading pages fit 1366 × 768 and 1920 × 1080 without a sideways scroll', async () => {
    for (const viewport of [{ width: 1366, height: 768 }, { width: 1920, height: 1080 }]) {
      for (const [menu, title, name] of [['波次与调度', '波次与调度管理', 'waves'], ['拣货管理', '拣货管理', 'picks'], ['装车与发车', '装车与发车管理', 'loads']]) {
        const page = await openPage('admin', menu, title, viewport)
        await assertFits(page, `${name} at ${viewport.width}`)
        await screenshot(page, `${name}-${viewport.width}`)
        if (name === 'waves') {
          await page.locator('.el-tabs__item', { hasText: '配送任务' }).click()
          await pane(page).locator('.el-table').waitFor()
          await settled(page)
          await assertFits(page, `tasks at ${viewport.width}`)
          await screenshot(page, `tasks-${viewport.width}`)
        }
        await page.context().close()
      }
    }
  })
})
