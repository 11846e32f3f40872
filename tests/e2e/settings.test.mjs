// The settings page in a real browser against the real program: accounts, role permissions, parameters, backups.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { rmSync } from 'node:fs'
import { MENU } from '../../frontend/src/menu.js'
import { ADMIN_PASSWORD, DEFAULT_PASSWORD, callApi, screenshot, signedInPage, useProgram } from './harness.mjs'

const tokens = {}
const app = useProgram(async () => {
  tokens.admin = await signIn('admin', ADMIN_PASSWORD)
  tokens.store = await signIn('store', DEFAULT_PASSWORD)
})

async function signIn(username, password) {
  const { code, data, message } = await callApi(app.server, '/auth/login', { method: 'POST', body: { username, password } })
  assert.equal(code, 0, `${username}: ${message}`)
  return data.token
}

async function api(method, path, body, token = tokens.admin) {
  const payload = await callApi(app.server, path, { method, body, token })
  assert.equal(payload.code, 0, `${method} ${path}: ${payload.message}`)
  return payload.data
}

// The titles of the built pages a permission list opens, in menu order.
const menuFor = (permissions) =>
  MENU.filter((entry) => entry.view && (!entry.perm || permissions.includes(entry.perm))).map((entry) => entry.title)
const menuOf = (page) => page.locator('.side-item').allInnerTexts()

const accountNamed = async (username) => (await api('GET', '/users')).find((row) => row.username === username)

// Signs in through the sign-in page and opens the settings page once its lists have loaded.
async function openSettings(username = 'admin', password = ADMIN_PASSWORD) {
  const page = await signedInPage(app.browser, app.server, username, password, { viewport: { width: 1366, height: 768 } })
  await page.locator('.side-item', { hasText: '系统设置' }).click()
  await page.locator('.page-head-title', { hasText: '系统设置' }).waitFor()
  await page.waitForLoadState('networkidle')
  return page
}

const pane = (page) => page.locator('.el-tab-pane:visible')
const bodyRows = (page) => pane(page).locator('.el-table__body-wrapper tbody tr')
const rowOf = (page, text) => bodyRows(page).filter({ hasText: text })
const columnOf = async (page, index) =>
  (await bodyRows(page).locator(`td:nth-child(${index + 1})`).allInnerTexts()).map((t) => t.trim())
const actionNames = async (row) => (await row.locator('td').last().locator('button').allInnerTexts()).map((t) => t.trim())
const toast = (page, text) => page.locator('.el-message', { hasText: text }).last().waitFor()

async function openTab(page, title) {
  await page.locator('.el-tabs__item', { hasText: title }).click()
  await pane(page).waitFor()
}

const dialogOf = (page, title) => page.locator('.el-dialog', { has: page.locator('.el-dialog__title', { hasText: title }) })
const dialogItem = (dialog, label) =>
  dialog.locator('.el-form-item').filter({ has: dialog.page().locator('.el-form-item__label').getByText(label, { exact: true }) })
const selectText = async (dialog, label) => (await dialogItem(dialog, label).locator('.el-select__placeholder').innerText()).trim()
const isDisabled = async (dialog, label) =>
  (await dialogItem(dialog, label).locator('.el-select__wrapper.is-disabled, .el-input.is-disabled').count()) > 0

async function pick(page, select, option) {
  await select.click()
  await page.locator('.el-select-dropdown__item:visible').getByText(option, { exact: true }).click()
}

// Fills a field dialog by label: an option for selects, text for inputs.
async function fillDialog(dialog, values) {
  for (const [label, value] of Object.entries(values)) {
    const item = dialogItem(dialog, label)
    if (await item.locator('.el-select').count()) {
      await pick(dialog.page(), item.locator('.el-select'), value)
    } else {
      await item.locator('input').fill(value)
      await item.locator('input').press('Tab')
    }
  }
}

// Clicks a button and answers the body of the request it sends to `path`.
async function sentBy(page, path, click) {
  const sent = page.waitForRequest((req) => req.method() !== 'GET' && new URL(req.url()).pathname === `/api${path}`)
  await click()
  return (await sent).postDataJSON()
}

describe('accounts', () => {
  test('an account made in the dialog signs in; resetting its password ends that session', async () => {
    const page = await openSettings()
    assert.deepEqual(await page.locator('.el-tabs__item').allInnerTexts(), ['账号管理', '角色权限', '系统参数', '数据库备份'])
    assert.deepEqual(await actionNames(rowOf(page, '系统管理员')), ['编辑', '重置密码'])
    assert.deepEqual(await actionNames(rowOf(page, '调度员').first()), ['编辑', '重置密码', '删除'])
    await screenshot(page, 'settings-accounts')

    await page.getByRole('button', { name: '新增账号' }).click()
    const dialog = dialogOf(page, '新增账号')
    await dialog.waitFor()
    assert.deepEqual([await selectText(dialog, '角色'), await selectText(dialog, '状态')], ['调度员', '启用'])
    assert.equal(await dialogItem(dialog, '初始密码').getByPlaceholder('不少于 6 位').count(), 1)
    await fillDialog(dialog, { 登录账号: 'nightshift', 姓名: '夜班调度', 初始密码: 'Night#2026', 绑定线路: '城区 A1 线' })
    await screenshot(page, 'settings-account-dialog')
    const body = await sentBy(page, '/users', () => dialog.getByRole('button', { name: '保存' }).click())
    assert.deepEqual(body, { username: 'nightshift', real_name: '夜班调度', password: 'Night#2026', role_code: 'dispatcher',
      line_id: 1, store_id: 0, status: '启用' })
    await toast(page, '保存成功')
    await rowOf(page, 'nightshift').waitFor()
    assert.deepEqual((await rowOf(page, 'nightshift').locator('td').allInnerTexts()).slice(0, 6).map((t) => t.trim()),
      ['nightshift', '夜班调度', '调度员', '城区 A1 线', '', '启用'])

    const own = await signedInPage(app.browser, app.server, 'nightshift', 'Night#2026')
    const dispatcher = (await api('GET', '/roles')).find((role) => role.code === 'dispatcher')
    assert.deepEqual(await menuOf(own), menuFor(dispatcher.permissions))
    assert.equal((await own.locator('.user-name').innerText()).trim(), '夜班调度')

    await rowOf(page, 'nightshift').getByRole('button', { name: '重置密码' }).click()
    const reset = dialogOf(page, '重置登录密码')
    await reset.waitFor()
    assert.match(await reset.innerText(), /账号：nightshift（夜班调度）/)
    let resets = 0
    page.on('request', (req) => { if (req.url().endsWith('/reset-password')) resets += 1 })
    await reset.getByPlaceholder('不少于 6 位').fill('12345')
    await reset.getByRole('button', { name: '确认重置' }).click()
    await toast(page, '密码长度不能少于 6 位')
    assert.equal(resets, 0)
    await reset.getByPlaceholder('不少于 6 位').fill('Later#2026')
    await screenshot(page, 'settings-reset')
    const sent = await sentBy(page, `/users/${(await accountNamed('nightshift')).id}/reset-password`,
      () => reset.getByRole('button', { name: '确认重置' }).click())
    assert.deepEqual(sent, { password: 'Later#2026' })
    await toast(page, '密码已重置')
    await reset.waitFor({ state: 'hidden' })

    // The account's open session is gone: its next request leads to the sign-in page.
    await own.reload()
    await own.getByPlaceholder('请输入账号').waitFor()
    const old = await callApi(app.server, '/auth/login', { method: 'POST', body: { username: 'nightshift', password: 'Night#2026' } })
    assert.equal(old.message, '账号或密码不正确')
    await signIn('nightshift', 'Later#2026')
    await own.context().close()
    await page.context().close()
  })

  test('filters the loaded accounts, edits one, keeps the administrator\'s role and deletes after asking', async () => {
    await api('POST', '/users', { username: 'temp_clerk', real_name: '临时文员', password: 'Temp#2026', role_code: 'store',
      store_id: 2, line_id: 0 })
    const page = await openSettings()
    const requests = []
    page.on('request', (req) => { if (req.url().includes('/api/users')) requests.push(req.method()) })

    const search = page.getByPlaceholder('账号 / 姓名')
    // A chosen role stays chosen for the cases after it.
    const cases = [
      { text: '  temp  ', names: ['temp_clerk'] },
      { text: '调度员', names: ['dispatch'] },
      { text: '', role: '门店收货员', names: ['store', 'temp_clerk'] },
      { text: '临时', names: ['temp_clerk'] },
      { text: '临时', role: '调度员', names: [] },
    ]
    const roleSelect = pane(page).locator('.filter-bar .el-select')
    for (const c of cases) {
      await search.fill(c.text)
      if (c.role) await pick(page, roleSelect, c.role)
      assert.deepEqual(await columnOf(page, 0), c.names, JSON.stringify(c))
    }
    assert.deepEqual(requests, [], 'filtering asks the server nothing')
    await search.fill('')
    await roleSelect.hover()
    await roleSelect.locator('.el-select__clear').click()

    await rowOf(page, 'temp_clerk').getByRole('button', { name: '编辑' }).click()
    const dialog = dialogOf(page, '编辑账号')
    await dialog.waitFor()
    assert.equal(await dialogItem(dialog, '初始密码').count(), 0)
    assert.equal(await isDisabled(dialog, '登录账号'), true)
    assert.deepEqual([await selectText(dialog, '角色'), await selectText(dialog, '绑定门店')], ['门店收货员', '城西店'])
    assert.equal(await selectText(dialog, '绑定线路'), '请选择绑定线路', 'line 0 opens as none')
    await fillDialog(dialog, { 姓名: '临时文员乙', 状态: '停用' })
    const body = await sentBy(page, `/users/${(await accountNamed('temp_clerk')).id}`, () => dialog.getByRole('button', { name: '保存' }).click())
    assert.deepEqual([body.real_name, body.line_id, body.store_id, body.status], ['临时文员乙', 0, 2, '停用'])
    await toast(page, '保存成功')
    const edited = await accountNamed('temp_clerk')
    assert.deepEqual([edited.real_name, edited.store_id, edited.line_id, edited.status], ['临时文员乙', 2, 0, '停用'])

    await rowOf(page, '系统管理员').getByRole('button', { name: '编辑' }).click()
    const admin = dialogOf(page, '编辑账号')
    await admin.waitFor()
    assert.deepEqual([await isDisabled(admin, '角色'), await isDisabled(admin, '状态'), await isDisabled(admin, '姓名')], [true, true, false])
    await admin.getByRole('button', { name: '取消' }).click()
    await admin.waitFor({ state: 'hidden' })

    const box = page.locator('.el-message-box')
    await rowOf(page, 'temp_clerk').getByRole('button', { name: '删除' }).click()
    await box.waitFor()
    assert.equal((await box.locator('.el-message-box__message').innerText()).trim(), '确定删除账号「temp_clerk」吗？删除后不可恢复。')
    await box.getByRole('button', { name: '确认删除' }).click()
    await toast(page, '已删除')
    await rowOf(page, 'temp_clerk').waitFor({ state: 'detached' })
    assert.equal(await accountNamed('temp_clerk'), undefined)
    await page.context().close()
  })
})

describe('role permissions', () => {
  test('a role\'s new permissions change its menu at the next sign-in, not in a session already open', async () => {
    const page = await openSettings()
    await openTab(page, '角色权限')
    const adminRole = rowOf(page, '配送经理（管理员）')
    assert.deepEqual((await adminRole.locator('td').allInnerTexts()).slice(2).map((t) => t.trim()), ['全部权限', '-'])
    const pickerRow = rowOf(page, '拣货员')
    assert.deepEqual(await pickerRow.locator('td:nth-child(3) .el-tag').allInnerTexts(), ['查看工作台', '查看拣货', '拣货确认', 'pick.shortage'])
    await screenshot(page, 'settings-roles')

    const stored = (await api('GET', '/roles')).find((role) => role.code === 'picker').permissions
    const before = await signedInPage(app.browser, app.server, 'picker', DEFAULT_PASSWORD)
    assert.deepEqual(await menuOf(before), menuFor(stored))
    assert.ok(!(await menuOf(before)).includes('操作日志'))

    await pickerRow.getByRole('button', { name: '分配权限' }).click()
    const dialog = dialogOf(page, '分配权限 - 拣货员')
    await dialog.waitFor()
    const checked = () => dialog.locator('.el-checkbox.is-checked').allInnerTexts()
    assert.deepEqual(await checked(), ['查看工作台', '查看拣货', '拣货确认'])
    await dialog.getByRole('button', { name: '清空' }).click()
    assert.deepEqual(await checked(), [])
    await dialog.getByRole('button', { name: '全选' }).click()
    assert.equal((await checked()).length, await dialog.locator('.el-checkbox').count())
    await dialog.getByRole('button', { name: '取消' }).click()
    await dialog.waitFor({ state: 'hidden' })

    // Opened again it starts from the stored list; a code the editor does not show is kept.
    await pickerRow.getByRole('button', { name: '分配权限' }).click()
    await dialog.waitFor()
    await dialog.locator('.el-checkbox', { hasText: '查看日志' }).click()
    await screenshot(page, 'settings-permissions')
    const body = await sentBy(page, '/roles/picker', () => dialog.getByRole('button', { name: '保存权限' }).click())
    assert.deepEqual(body, { permissions: ['dashboard.view', 'pick.view', 'pick.confirm', 'pick.shortage', 'log.view'] })
    await toast(page, '权限已保存，相关账号重新登录后生效')
    await dialog.waitFor({ state: 'hidden' })
    await pickerRow.locator('.el-tag', { hasText: '查看日志' }).waitFor()

    await before.reload()
    await before.locator('.side-menu').waitFor()
    assert.deepEqual(await menuOf(before), menuFor(stored), 'a session keeps the permissions of its sign-in')
    const after = await signedInPage(app.browser, app.server, 'picker', DEFAULT_PASSWORD)
    assert.deepEqual(await menuOf(after), menuFor(body.permissions))
    assert.ok((await menuOf(after)).includes('操作日志'))
    await before.context().close()
    await after.context().close()
    await page.context().close()
  })

  test('an account that may only read settings sees no account actions, no editor and no backups', async () => {
    const auditor = (await api('GET', '/roles')).find((role) => role.code === 'auditor')
    await api('PUT', '/roles/auditor', { permissions: [...auditor.permissions, 'setting.view'] })
    const page = await openSettings('audit', DEFAULT_PASSWORD)
    assert.deepEqual(await page.locator('.el-tabs__item').allInnerTexts(), ['账号管理', '角色权限', '系统参数'])
    assert.equal(await page.getByRole('button', { name: '新增账号' }).count(), 0)
    assert.ok(!(await pane(page).locator('.el-table__header th').allInnerTexts()).includes('操作'))
    assert.ok((await bodyRows(page).count()) >= 9)
    await screenshot(page, 'settings-read-only')
    await openTab(page, '角色权限')
    assert.deepEqual([...new Set(await columnOf(page, 3))], ['-'])
    await openTab(page, '系统参数')
    await pane(page).getByRole('button', { name: '保存参数' }).waitFor()
    await page.context().close()
  })
})

describe('system parameters', () => {
  test('the order cut-off saved in the grid decides the next order', async () => {
    const page = await openSettings()
    await openTab(page, '系统参数')
    const labels = (await pane(page).locator('.param-label').allInnerTexts()).map((t) => t.trim())
    assert.equal(labels.length, 20)
    assert.deepEqual(labels.slice(0, 6), ['配送中心名称', '负责人', '联系电话', '统一社会信用代码', '仓库面积', '截单时间（HH:mm）'])
    const cutoff = pane(page).locator('.param-item', { hasText: '截单时间（HH:mm）' }).locator('input')
    assert.equal(await cutoff.inputValue(), '16:00')
    await screenshot(page, 'settings-parameters')

    const order = () => api('POST', '/orders', { store_id: 1, items: [{ sku_id: 2, qty: 1 }] }, tokens.store)
    // 00:00 has passed all day long; 24:00 is the midnight that ends today.
    for (const [value, late] of [['00:00', true], [' 24:00 ', false]]) {
      await cutoff.fill(value)
      // The grid is read again after the save; the next value is typed once it is back.
      const reloaded = page.waitForResponse((res) => res.request().method() === 'GET' && new URL(res.url()).pathname === '/api/config')
      const body = await sentBy(page, '/config', () => pane(page).getByRole('button', { name: '保存参数' }).click())
      assert.equal(Object.keys(body).length, 20)
      assert.equal(body.order_cutoff, value)
      await toast(page, '系统参数已保存')
      await reloaded
      await page.waitForFunction(() => !document.querySelector('.param-grid .el-loading-mask'))
      const stored = (await api('GET', '/config')).find((row) => row.key === 'order_cutoff')
      assert.equal(stored.value, value.trim())
      assert.equal((await order()).late, late, value)
    }
    assert.equal(await cutoff.inputValue(), '24:00', 'the boxes show the stored values again')
    await page.context().close()
  })
})

describe('database backups', () => {
  test('a backup made in the page restores the data of its moment; a missing file cannot be restored', async () => {
    const page = await openSettings()
    await openTab(page, '数据库备份')
    await page.getByRole('button', { name: '立即备份' }).click()
    await toast(page, '数据库备份成功')
    const [made] = await api('GET', '/backups')
    const row = rowOf(page, made.file_name)
    await row.waitFor()
    assert.deepEqual((await row.locator('td').allInnerTexts()).slice(1, 4).map((t) => t.trim()),
      [`${(made.size / 1024).toFixed(1)} KB`, made.created_at, '正常'])

    // After the backup: a new account, and a second backup whose file then disappears.
    await api('POST', '/users', { username: 'after_backup', real_name: '备份后账号', password: 'After#2026', role_code: 'store' })
    await api('POST', '/backups')
    const [gone] = await api('GET', '/backups')
    rmSync(gone.file_path)
    await pane(page).getByRole('button', { name: '刷新' }).click()
    const missing = rowOf(page, gone.file_name)
    await missing.locator('.el-tag', { hasText: '文件缺失' }).waitFor()
    assert.equal(await missing.getByRole('button', { name: '恢复' }).isDisabled(), true)
    await screenshot(page, 'settings-backups')

    let restores = 0
    page.on('request', (req) => { if (req.url().endsWith('/restore')) restores += 1 })
    const box = page.locator('.el-message-box')
    await row.getByRole('button', { name: '恢复' }).click()
    await box.waitFor()
    assert.equal((await box.locator('.el-message-box__title').innerText()).trim(), '数据库恢复确认')
    assert.equal((await box.locator('.el-message-box__message').innerText()).trim(),
      `确定使用备份「${made.file_name}」恢复数据库吗？当前数据将被覆盖，请确认已做好备份。`)
    await screenshot(page, 'settings-restore-confirm')
    await box.getByRole('button', { name: '取消' }).click()
    await box.waitFor({ state: 'hidden' })
    assert.equal(restores, 0)

    await row.getByRole('button', { name: '恢复' }).click()
    await box.getByRole('button', { name: '确认恢复' }).click()
    await toast(page, '数据库已恢复，请重新登录确认数据')
    assert.equal(restores, 1)
    assert.equal(await accountNamed('after_backup'), undefined)
    // The restored file's catalogue is that of the backup moment, which did not yet list the backup itself.
    assert.deepEqual(await api('GET', '/backups'), [])
    await rowOf(page, made.file_name).waitFor({ state: 'detached' })
    await openTab(page, '账号管理')
    await page.getByPlaceholder('账号 / 姓名').fill('after_backup')
    assert.deepEqual(await columnOf(page, 0), [], 'the accounts are read again after a restore')
    await page.context().close()
  })
})
