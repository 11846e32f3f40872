// The resources page in a real browser against the real program, on the demonstration data.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { readFile } from 'node:fs/promises'
import { ADMIN_PASSWORD, DEFAULT_PASSWORD, callApi, screenshot, signedInPage, useProgram } from './harness.mjs'

const app = useProgram()

const api = (path, options) => callApi(app.server, path, options)

async function adminToken() {
  const { data } = await api('/auth/login', { method: 'POST', body: { username: 'admin', password: ADMIN_PASSWORD } })
  return data.token
}

// Signs in and opens the resources page once its lists have loaded.
async function openResources(username, password) {
  const page = await signedInPage(app.browser, app.server, username, password)
  await page.goto(`${app.server.url}/#/resources`)
  await page.locator('.page-head-title', { hasText: '车辆与资源管理' }).waitFor()
  await page.waitForLoadState('networkidle')
  return page
}

const tabTitles = (page) => page.locator('.el-tabs__item').allInnerTexts()
const headButtons = (page) => page.locator('.page-head-actions button').allInnerTexts()
const pane = (page) => page.locator('.el-tab-pane:visible')
const bodyRows = (page) => pane(page).locator('.el-table__body tbody tr')
const columnTitles = (page) => pane(page).locator('.el-table__header th').allInnerTexts()
const rowOf = (page, text) => bodyRows(page).filter({ hasText: text })
const columnOf = async (page, index) =>
  (await bodyRows(page).locator(`td:nth-child(${index + 1})`).allInnerTexts()).map((t) => t.trim())

async function openTab(page, title) {
  await page.locator('.el-tabs__item', { hasText: title }).click()
  await pane(page).locator('.el-table').waitFor()
}

async function toast(page, text) {
  await page.locator('.el-message', { hasText: text }).last().waitFor()
}

const dialogItem = (page, label) => page.locator('.el-dialog:visible .el-form-item')
  .filter({ has: page.locator('.el-form-item__label').getByText(label, { exact: true }) })
const selectText = async (page, label) =>
  (await dialogItem(page, label).locator('.el-select__placeholder').innerText()).trim()

// Fills a field dialog by field label: text for inputs and number boxes, an option for selects, a date for date pickers.
async function fillDialog(page, values) {
  for (const [label, value] of Object.entries(values)) {
    const item = dialogItem(page, label)
    if (await item.locator('.el-select').count()) {
      await item.locator('.el-select').click()
      await page.locator('.el-select-dropdown__item:visible').getByText(value, { exact: true }).click()
    } else if (await item.locator('.el-date-editor').count()) {
      await item.locator('input').fill(value)
      await item.locator('input').press('Enter')
    } else {
      const input = item.locator('input, textarea').first()
      await input.fill(String(value))
      await input.press('Tab')
    }
  }
}

// Saves the open dialog and answers the body it sent.
async function saveDialog(page) {
  const sent = page.waitForRequest((req) => ['POST', 'PUT'].includes(req.method()) && req.url().includes('/api/'))
  await page.locator('.el-dialog:visible').getByRole('button', { name: '保存' }).click()
  const req = await sent
  return { method: req.method(), path: new URL(req.url()).pathname, body: req.postDataJSON() }
}

describe('resources page as administrator', () => {
  test('opens on the stores with the demonstration data and every tab', async () => {
    const page = await openResources('admin', ADMIN_PASSWORD)
    assert.deepEqual(await tabTitles(page), ['门店档案', '配送线路', '车辆档案', '司机档案'])
    assert.equal(await page.locator('.el-tabs__item.is-active').innerText(), '门店档案')
    assert.deepEqual(await columnTitles(page), ['门店编码', '门店名称', '类型', '线路', '收货时段', '冷链设备', '联系人',
      '联系电话', '地址', '状态', '操作'])
    assert.equal(await bodyRows(page).count(), 10)
    await screenshot(page, 'resources-stores')
    const seeded = [
      { tab: '配送线路', rows: 5, buttons: ['新增线路'] },
      { tab: '车辆档案', rows: 6, buttons: ['导出车辆', '新增车辆'] },
      { tab: '司机档案', rows: 6, buttons: ['导出司机', '新增司机'] },
      { tab: '门店档案', rows: 10, buttons: ['导出门店', '新增门店'] },
    ]
    for (const c of seeded) {
      await openTab(page, c.tab)
      assert.equal(await bodyRows(page).count(), c.rows, c.tab)
      assert.deepEqual((await headButtons(page)).map((t) => t.trim()), c.buttons, c.tab)
      if (c.tab !== '门店档案') await screenshot(page, `resources-${c.tab}`)
    }
    await page.context().close()
  })

  test('searches filter the loaded rows in the page', async () => {
    const page = await openResources('admin', ADMIN_PASSWORD)
    const requests = []
    page.on('request', (req) => { if (req.url().includes('/api/')) requests.push(req.url()) })

    await page.getByPlaceholder('门店名称 / 编码').fill('  MD-01  ')
    assert.deepEqual(await columnOf(page, 1), ['高铁新城店', '城北店'], 'the text trimmed')
    await page.getByPlaceholder('门店名称 / 编码').fill('城')
    assert.deepEqual(await columnOf(page, 1), ['城东店', '城西店', '高铁新城店', '城北店'])
    await page.getByPlaceholder('门店名称 / 编码').fill('')
    await page.locator('.el-tab-pane:visible .el-select').click()
    await page.locator('.el-select-dropdown__item:visible').getByText('城区 A2 线', { exact: true }).click()
    assert.deepEqual(await columnOf(page, 1), ['人民路店', '开发区店'])
    await page.getByPlaceholder('门店名称 / 编码').fill('开发')
    assert.deepEqual(await columnOf(page, 1), ['开发区店'], 'the text and the line together')

    await openTab(page, '车辆档案')
    await page.getByPlaceholder('车牌 / 车型').fill('冷藏')
    assert.deepEqual(await columnOf(page, 0), ['粤K·F2038', '粤K·F2115', '外协-01'])
    await page.getByPlaceholder('车牌 / 车型').fill('F209')
    assert.deepEqual(await columnOf(page, 0), ['粤K·F2093'])
    await openTab(page, '司机档案')
    for (const [text, names] of [['13700000003', ['黄伟明']], ['SJ-05', ['周永福']], ['国', ['陈建国', '郑国华']]]) {
      await page.getByPlaceholder('姓名 / 工号 / 电话').fill(text)
      assert.deepEqual(await columnOf(page, 1), names, text)
    }
    await openTab(page, '配送线路')
    await page.getByPlaceholder('线路名称 / 编号').fill('B')
    assert.deepEqual(await columnOf(page, 0), ['B1', 'B2'])
    assert.deepEqual(requests, [], 'searching sends nothing')

    await openTab(page, '门店档案')
    const reload = page.waitForRequest('**/api/stores?page=1&page_size=500')
    await page.getByRole('button', { name: '查询' }).click()
    await reload
    await page.context().close()
  })

  test('creates a line, a store on it, a vehicle and a driver through the dialogs', async () => {
    const page = await openResources('admin', ADMIN_PASSWORD)

    // Required fields are checked in the page and nothing is sent.
    let posts = 0
    page.on('request', (req) => { if (req.method() === 'POST' && req.url().includes('/api/stores')) posts += 1 })
    await page.getByRole('button', { name: '新增门店' }).click()
    await page.locator('.el-dialog__title', { hasText: '新增门店' }).waitFor()
    await page.locator('.el-dialog:visible').getByRole('button', { name: '保存' }).click()
    await page.locator('.el-dialog:visible .el-form-item__error').nth(2).waitFor()
    assert.deepEqual(await page.locator('.el-dialog:visible .el-form-item__error').allInnerTexts(),
      ['请填写门店编码', '请填写门店名称', '请填写配送线路'])
    assert.equal(posts, 0)
    await page.locator('.el-dialog:visible').getByRole('button', { name: '取消' }).click()

    const cases = [
      { tab: '配送线路', button: '新增线路', path: '/api/lines',
        values: { 线路编号: 'XL-E2E', 线路名称: '测试北线', '线路里程(km)': '36.5', 排序: '9' },
        sent: { line_no: 'XL-E2E', name: '测试北线', area_type: '城区', mileage: 36.5, sequence: 9, status: '正常' },
        listed: '测试北线' },
      { tab: '门店档案', button: '新增门店', path: '/api/stores',
        values: { 门店编码: 'MD-E2E-1', 门店名称: '测试北门店', 配送线路: '测试北线', 联系人: '周测', 门店地址: '北环路 1 号' },
        sent: { store_no: 'MD-E2E-1', name: '测试北门店', type: '直营', window_start: '08:00', window_end: '10:00',
          cold_equipment: '', avg_qty: 0, contact: '周测', phone: '', address: '北环路 1 号', status: '正常', remark: '' },
        listed: '测试北门店' },
      { tab: '车辆档案', button: '新增车辆', path: '/api/vehicles',
        values: { 车牌号: '粤K·E2E01', 车型: '4.2 m 冷藏车', 温层: '冷藏', '载重(kg)': '3000', '容积(m³)': '16.5', 下次保养: '2027-06-30' },
        sent: { plate: '粤K·E2E01', model: '4.2 m 冷藏车', temp_layer: '冷藏', capacity_kg: 3000, volume_m3: 16.5,
          own_type: '自有', purchase_date: '', mileage: 0, next_service: '2027-06-30', status: '正常' },
        listed: '粤K·E2E01' },
      { tab: '司机档案', button: '新增司机', path: '/api/drivers',
        values: { 司机工号: 'SJ-E2E', 姓名: '测试司机', 联系电话: '13700009999', 驾照类型: 'B2', 绑定线路: '测试北线', '日工资(元)': '230' },
        sent: { driver_no: 'SJ-E2E', name: '测试司机', phone: '13700009999', licence_type: 'B2', licence_expire: '',
          daily_wage: 230, status: '在岗' },
        listed: '测试司机' },
    ]
    for (const c of cases) {
      await openTab(page, c.tab)
      await page.getByRole('button', { name: c.button }).click()
      await page.locator('.el-dialog__title', { hasText: c.button }).waitFor()
      await fillDialog(page, c.values)
      if (c.tab !== '配送线路') await screenshot(page, `resources-dialog-${c.tab}`)
      const { method, path, body } = await saveDialog(page)
      assert.equal(method, 'POST', c.tab)
      assert.equal(path, c.path, c.tab)
      const { line_id: lineId, ...rest } = body
      assert.deepEqual(rest, c.sent, c.tab)
      if ('line_id' in body) assert.ok(lineId > 5, `${c.tab} names the new line`)
      await toast(page, '保存成功')
      await page.locator('.el-dialog:visible').waitFor({ state: 'hidden' })
      await rowOf(page, c.listed).waitFor()
    }
    assert.match(await rowOf(page, '测试司机').innerText(), /测试北线[\s\S]*¥230\.00[\s\S]*在岗/)
    await openTab(page, '配送线路')
    assert.match(await rowOf(page, '测试北线').innerText(), /XL-E2E\s+测试北线\s+城区\s+36\.5\s+1\s+9\s+正常/)
    await page.context().close()
  })

  test('edits a row from its values and deletes one after the confirmation', async () => {
    const page = await openResources('admin', ADMIN_PASSWORD)
    await openTab(page, '车辆档案')
    await rowOf(page, '粤K·F2120').getByRole('button', { name: '编辑' }).click()
    await page.locator('.el-dialog__title', { hasText: '编辑车辆' }).waitFor()
    await fillDialog(page, { 状态: '维修' })
    const { method, path, body } = await saveDialog(page)
    assert.equal(method, 'PUT')
    assert.match(path, /^\/api\/vehicles\/\d+$/)
    assert.deepEqual(body, { plate: '粤K·F2120', model: '依维柯', temp_layer: '常温', capacity_kg: 2000, volume_m3: 10,
      own_type: '自有', purchase_date: '2023-05', mileage: 64200, next_service: '2027-03-01', status: '维修' })
    await toast(page, '保存成功')
    await rowOf(page, '粤K·F2120').filter({ hasText: '维修' }).waitFor()

    // The seeded driver on no line opens with the line select empty and is saved on none.
    const driverName = '郑国华'
    await openTab(page, '司机档案')
    const before = await bodyRows(page).count()
    await rowOf(page, driverName).getByRole('button', { name: '编辑' }).click()
    await page.locator('.el-dialog__title', { hasText: '编辑司机' }).waitFor()
    assert.equal(await selectText(page, '绑定线路'), '请选择绑定线路')
    assert.equal(await selectText(page, '驾照类型'), 'A2')
    const saved = await saveDialog(page)
    assert.equal(saved.body.line_id, 0)
    await toast(page, '保存成功')

    const confirmBox = page.locator('.el-message-box', { hasText: `确定删除司机「${driverName}」吗？删除后不可恢复。` })
    const askDelete = async () => {
      await rowOf(page, driverName).getByRole('button', { name: '删除' }).click()
      await confirmBox.waitFor()
      assert.equal(await confirmBox.locator('.el-message-box__title').innerText(), '删除二次确认')
    }
    await askDelete()
    await screenshot(page, 'resources-delete-confirm')
    await confirmBox.getByRole('button', { name: '取消' }).click()
    await confirmBox.waitFor({ state: 'hidden' })
    assert.equal(await rowOf(page, driverName).count(), 1)
    await askDelete()
    await confirmBox.getByRole('button', { name: '确认删除' }).click()
    await toast(page, '已删除')
    await rowOf(page, driverName).waitFor({ state: 'detached' })
    assert.equal(await bodyRows(page).count(), before - 1)
    await page.context().close()
  })

  test('server refusals are shown with the server\'s message', async () => {
    const page = await openResources('admin', ADMIN_PASSWORD)
    await openTab(page, '车辆档案')
    await page.getByRole('button', { name: '新增车辆' }).click()
    await fillDialog(page, { 车牌号: ' 粤K·F2038 ', 车型: '厢车', '载重(kg)': '1000', '容积(m³)': '8' })
    await saveDialog(page)
    await toast(page, '保存失败，车牌号可能已存在')
    assert.equal(await page.locator('.el-dialog:visible').count(), 1, 'the dialog stays open for a correction')
    await screenshot(page, 'resources-refusal')
    // Capacity and volume above 0 are checked in the form; nothing is sent.
    let posts = 0
    page.on('request', (req) => { if (req.method() === 'POST') posts += 1 })
    await fillDialog(page, { 车牌号: '粤K·E2E02', '载重(kg)': '0' })
    await page.locator('.el-dialog:visible').getByRole('button', { name: '保存' }).click()
    await page.locator('.el-dialog:visible .el-form-item__error', { hasText: '载重必须大于 0' }).waitFor()
    assert.equal(posts, 0)
    await page.locator('.el-dialog:visible').getByRole('button', { name: '取消' }).click()

    await openTab(page, '配送线路')
    const firstLine = (await bodyRows(page).first().locator('td').nth(1).innerText()).trim()
    await bodyRows(page).first().getByRole('button', { name: '删除' }).click()
    await page.locator('.el-message-box').getByRole('button', { name: '确认删除' }).click()
    await toast(page, '该线路下仍有门店，无法删除')
    assert.equal(await rowOf(page, firstLine).count(), 1)
    await page.context().close()
  })

  test('each export downloads a workbook under its own name', async () => {
    const page = await openResources('admin', ADMIN_PASSWORD)
    for (const [tab, button, name] of [['门店档案', '导出门店', '门店档案'], ['车辆档案', '导出车辆', '车辆档案'], ['司机档案', '导出司机', '司机档案']]) {
      await openTab(page, tab)
      await pane(page).getByPlaceholder(/\//).fill('不会匹配的文字')
      const sent = page.waitForRequest((req) => req.url().includes('/export'))
      const downloaded = page.waitForEvent('download')
      await page.getByRole('button', { name: button }).click()
      assert.equal(new URL((await sent).url()).search, '', `${tab}: the search text is not sent`)
      const file = await downloaded
      assert.match(file.suggestedFilename(), new RegExp(`^${name}_\\d{12}\\.xlsx$`))
      const bytes = await readFile(await file.path())
      assert.equal(bytes.subarray(0, 2).toString(), 'PK', tab)
      await toast(page, '导出成功')
    }
    await page.context().close()
  })
})

describe('resources page by permission', () => {
  test('each role sees the tabs, buttons and actions its permissions allow', async () => {
    const token = await adminToken()
    const setRole = (code, permissions) => api(`/roles/${code}`, { method: 'PUT', token, body: { permissions } })
    await setRole('purchaser', ['store.view', 'driver.view', 'driver.edit'])
    const cases = [
      { user: 'audit', tabs: ['门店档案', '车辆档案', '司机档案'],
        perTab: { 门店档案: ['导出门店'], 车辆档案: ['导出车辆'], 司机档案: ['导出司机'] }, editable: [] },
      { user: 'dispatch', tabs: ['门店档案', '配送线路', '车辆档案', '司机档案'],
        perTab: { 门店档案: ['导出门店'], 配送线路: [], 车辆档案: ['导出车辆'], 司机档案: ['导出司机'] }, editable: [] },
      { user: 'purchase', tabs: ['门店档案', '司机档案'],
        perTab: { 门店档案: ['导出门店'], 司机档案: ['导出司机', '新增司机'] }, editable: ['司机档案'] },
    ]
    for (const c of cases) {
      const page = await openResources(c.user, DEFAULT_PASSWORD)
      assert.deepEqual(await tabTitles(page), c.tabs, c.user)
      assert.equal(await page.locator('.el-tabs__item.is-active').innerText(), '门店档案', c.user)
      for (const tab of c.tabs) {
        await openTab(page, tab)
        assert.deepEqual((await headButtons(page)).map((t) => t.trim()), c.perTab[tab], `${c.user} ${tab}`)
        assert.equal((await columnTitles(page)).includes('操作'), c.editable.includes(tab), `${c.user} ${tab}`)
        assert.ok(await bodyRows(page).count() > 0, `${c.user} ${tab}`)
      }
      if (c.user === 'purchase') {
        // Without line.view the store's lines are the ones offered.
        await openTab(page, '门店档案')
        await page.locator('.el-tab-pane:visible .el-select').click()
        await page.locator('.el-select-dropdown__item:visible').first().waitFor()
        const offered = await page.locator('.el-select-dropdown__item:visible').allInnerTexts()
        assert.deepEqual(offered.map((t) => t.trim()).sort(), [...new Set(await columnOf(page, 3))].sort())
        await screenshot(page, 'resources-limited')
      }
      await page.context().close()
    }

    // The page itself needs store.view, even for a role that may view vehicles.
    await setRole('purchaser', ['dashboard.view', 'vehicle.view'])
    const context = await app.browser.newContext({ viewport: { width: 1366, height: 820 }, locale: 'zh-CN' })
    const page = await context.newPage()
    await page.goto(`${app.server.url}/#/login`)
    await page.getByPlaceholder('请输入账号').fill('purchase')
    await page.getByPlaceholder('请输入密码').fill(DEFAULT_PASSWORD)
    await page.getByRole('button', { name: '登 录' }).click()
    await page.locator('.side-menu').waitFor()
    assert.ok(!(await page.locator('.side-item').allInnerTexts()).includes('车辆与资源'))
    const landing = new URL(page.url()).hash
    await page.goto(`${app.server.url}/#/resources`)
    await page.waitForFunction((h) => location.hash === h, landing)
    await context.close()
  })
})
