// The operation-log page in a real browser against the real program: filters, paging and the export.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { ADMIN_PASSWORD, callApi, screenshot, signedInPage, useProgram } from './harness.mjs'

const INSPECT_XLSX = resolve(dirname(fileURLToPath(import.meta.url)), '../support/inspect_xlsx.py')
const CONFIG_SAVES = 25

let token
const app = useProgram(async () => {
  token = (await api('POST', '/auth/login', { username: 'admin', password: ADMIN_PASSWORD })).token
  // Entries to look for: one account's life, and more parameter saves than one page holds.
  await api('POST', '/users', { username: 'logcheck', real_name: '日志核对', password: 'Check#2026', role_code: 'store' })
  const { id } = (await api('GET', '/users?keyword=logcheck'))[0]
  await api('PUT', `/users/${id}`, { username: 'logcheck', real_name: '日志核对员', role_code: 'store', status: '启用' })
  await api('POST', `/users/${id}/reset-password`, { password: 'Again#2026' })
  for (let n = 0; n < CONFIG_SAVES; n += 1) await api('PUT', '/config', { manager: `负责人${n}` })
})

async function api(method, path, body) {
  const payload = await callApi(app.server, path, { method, body, token })
  assert.equal(payload.code, 0, `${method} ${path}: ${payload.message}`)
  return payload.data
}

// What a spreadsheet program sees in a downloaded workbook (the reader goes by the file's extension).
async function readWorkbook(download) {
  const dir = mkdtempSync(join(tmpdir(), 'trevanto-logs-'))
  try {
    const path = join(dir, download.suggestedFilename())
    await download.saveAs(path)
    return JSON.parse(execFileSync('/usr/bin/python3', [INSPECT_XLSX, path], { encoding: 'utf8' }))
  } finally {
    rmSync(dir, { recursive: true, force: true })
  }
}

const isLogList = (url) => new URL(url).pathname === '/api/logs'

async function openLogs() {
  const page = await signedInPage(app.browser, app.server, 'admin', ADMIN_PASSWORD,
    { viewport: { width: 1366, height: 768 }, acceptDownloads: true })
  const first = page.waitForResponse((res) => isLogList(res.url()))
  await page.locator('.side-item', { hasText: '操作日志' }).click()
  await first
  await page.locator('.log-table .el-table__row').first().waitFor()
  return page
}

const column = async (page, index) =>
  (await page.locator(`.log-table .el-table__body-wrapper tbody tr td:nth-child(${index + 1})`).allInnerTexts()).map((t) => t.trim())
const pagerTotal = async (page) => (await page.locator('.el-pagination__total').innerText()).trim()
const toast = (page, text) => page.locator('.el-message', { hasText: text }).last().waitFor()

// Runs an action and answers the query of the log list request it makes, once its rows show.
async function listQuery(page, act) {
  const answered = page.waitForResponse((res) => isLogList(res.url()))
  await act()
  const res = await answered
  await page.waitForFunction(() => !document.querySelector('.log-table .el-loading-mask'))
  return Object.fromEntries(new URL(res.url()).searchParams)
}

describe('operation-log page', () => {
  test('the filters reach the server, pages follow them and 重置 shows page 1 of everything', async () => {
    const page = await openLogs()
    const newest = (await api('GET', '/logs?page_size=20')).list
    assert.deepEqual(await column(page, 0), newest.map((row) => row.created_at))
    assert.deepEqual(await column(page, 2), newest.map((row) => row.module))
    await screenshot(page, 'logs')

    const keyword = page.getByPlaceholder('操作人 / 对象 / 内容')
    const module = page.getByPlaceholder('模块，如 门店要货')
    const cases = [
      { keyword: 'logcheck', module: '', query: { keyword: 'logcheck' }, actions: ['重置密码', '编辑', '新增'] },
      { keyword: '', module: '系统参数', query: { module: '系统参数' }, total: CONFIG_SAVES },
      // The module is matched whole.
      { keyword: '', module: '系统', query: { module: '系统' }, total: 0 },
      { keyword: '登录', module: '', query: { keyword: '登录' }, modules: ['系统设置'] },
    ]
    for (const c of cases) {
      await keyword.fill(c.keyword)
      await module.fill(c.module)
      const query = await listQuery(page, () => (c.module ? module : keyword).press('Enter'))
      assert.deepEqual(query, { ...c.query, page: '1', page_size: '20' }, JSON.stringify(c))
      if (c.actions) assert.deepEqual(await column(page, 3), c.actions)
      if (c.total !== undefined) assert.equal(await pagerTotal(page), `共 ${c.total} 条`)
      if (c.modules) assert.deepEqual([...new Set(await column(page, 2))], c.modules)
    }

    await keyword.fill('')
    await module.fill('系统参数')
    const day = newest[0].created_at.slice(0, 10)
    const date = page.getByPlaceholder('操作日期')
    await date.fill(day)
    await date.press('Enter')
    assert.deepEqual(await listQuery(page, () => page.getByRole('button', { name: '查询' }).click()),
      { module: '系统参数', date: day, page: '1', page_size: '20' })
    assert.equal((await column(page, 0)).length, 20)
    assert.deepEqual(await listQuery(page, () => page.locator('.el-pager li', { hasText: /^2$/ }).click()),
      { module: '系统参数', date: day, page: '2', page_size: '20' })
    assert.deepEqual([...new Set(await column(page, 2))], ['系统参数'])
    assert.equal((await column(page, 0)).length, CONFIG_SAVES - 20)
    await screenshot(page, 'logs-filtered')

    assert.deepEqual(await listQuery(page, () => page.getByRole('button', { name: '重置' }).click()), { page: '1', page_size: '20' })
    assert.deepEqual([await keyword.inputValue(), await module.inputValue(), await date.inputValue()], ['', '', ''])
    assert.equal((await page.locator('.el-pager li.is-active').innerText()).trim(), '1')
    assert.equal(await pagerTotal(page), `共 ${(await api('GET', '/logs')).total} 条`)
    await page.context().close()
  })

  test('the export downloads the newest entries as a workbook named after the page', async () => {
    const page = await openLogs()
    await page.getByPlaceholder('模块，如 门店要货').fill('账号管理')
    const asked = page.waitForRequest((req) => new URL(req.url()).pathname === '/api/logs/export')
    const saved = page.waitForEvent('download')
    await page.getByRole('button', { name: '导出 Excel' }).click()
    assert.equal(new URL((await asked).url()).searchParams.get('module'), '账号管理')
    const file = await saved
    assert.match(file.suggestedFilename(), /^操作日志_\d{12}\.xlsx$/)
    await toast(page, '导出成功')

    const book = await readWorkbook(file)
    const values = book.rows.map((row) => row.map((cell) => cell.value ?? ''))
    assert.deepEqual(book.sheets, ['数据'])
    assert.deepEqual(values[0], ['时间', '账号', '模块', '操作', '对象', '操作前', '操作后', 'IP'])
    // Whatever the list shows, the export holds every entry, newest first.
    const { list, total } = await api('GET', '/logs?page_size=200')
    assert.equal(values.length - 1, total)
    assert.deepEqual(values.slice(1, 6), list.slice(0, 5).map((row) =>
      ['created_at', 'username', 'module', 'action', 'target', 'before_val', 'after_val', 'ip'].map((key) => row[key] ?? '')))
    await page.context().close()
  })
})
