// The client's request, session and form logic, run in Node against stand-ins for the browser's globals.
import { afterEach, beforeEach, describe, mock, test } from 'node:test'
import assert from 'node:assert/strict'

const storage = new Map()
globalThis.localStorage = {
  getItem: (key) => (storage.has(key) ? storage.get(key) : null),
  setItem: (key, value) => storage.set(key, String(value)),
  removeItem: (key) => storage.delete(key),
}
const hashWrites = []
let hash = '#/about'
globalThis.window = {
  location: {
    get hash() { return hash },
    set hash(value) { hashWrites.push(value); hash = value },
  },
}

const { request, download, queryString, onSessionExpired } = await import('../../frontend/src/api.js')
const { session, setSession } = await import('../../frontend/src/session.js')
const { guard } = await import('../../frontend/src/guard.js')
const { placeholderOf, rulesOf, initialForm } = await import('../../frontend/src/components/fieldForm.js')
const { money, timestamp, today, yuan } = await import('../../frontend/src/utils.js')

const PICKER = { username: 'picker', real_name: '拣货员', permissions: ['pick.view'] }

// Answers every fetch with the given response (or throws it) and records the calls.
let calls = []
function answer(make) {
  calls = []
  globalThis.fetch = async (url, options = {}) => {
    calls.push({ url, options })
    const res = typeof make === 'function' ? make() : make
    if (res instanceof Error) throw res
    return res
  }
}
const json = (status, body) => new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json; charset=utf-8' } })

let clock = 1_000_000
Date.now = () => clock

beforeEach(() => {
  storage.clear()
  hashWrites.length = 0
  hash = '#/about'
  session.token = ''
  session.user = null
  clock += 10_000 // each test starts outside the sign-out window of the one before
})

describe('request', () => {
  test('sends the token, the JSON body and only the query parameters that hold a value', async () => {
    setSession('tok123', PICKER)
    answer(() => json(200, { code: 0, data: { id: 7 }, message: 'ok' }))
    const data = await request('/orders', {
      method: 'POST',
      body: { qty: 2 },
      query: { keyword: '城东 店', empty: '', none: null, missing: undefined, page: 0, flag: false },
    })
    assert.deepEqual(data, { id: 7 })
    const [{ url, options }] = calls
    assert.equal(url, '/api/orders?keyword=%E5%9F%8E%E4%B8%9C+%E5%BA%97&page=0&flag=false')
    assert.equal(options.method, 'POST')
    assert.deepEqual(options.headers, { 'Content-Type': 'application/json', Authorization: 'Bearer tok123' })
    assert.equal(options.body, '{"qty":2}')

    session.token = ''
    await request('/about')
    assert.equal(calls[1].url, '/api/about')
    assert.equal(calls[1].options.method, 'GET')
    assert.equal(calls[1].options.body, undefined)
    assert.deepEqual(calls[1].options.headers, { 'Content-Type': 'application/json' })
    assert.equal(queryString({ a: '' }), '')
  })

  test('turns every kind of failure into its message', async () => {
    const cases = [
      { name: 'refused with a message', res: () => json(400, { code: 1, message: '提交的数据格式不正确' }), message: '提交的数据格式不正确' },
      { name: 'code 1 on a 200', res: () => json(200, { code: 1, message: '库存不足' }), message: '库存不足' },
      { name: 'refused without a message', res: () => json(403, { code: 1 }), message: '操作失败，请稍后重试' },
      { name: 'not JSON by content type', res: () => new Response('{"code":0,"data":1}', { status: 200, headers: { 'Content-Type': 'text/plain' } }), message: '操作失败，请稍后重试' },
      { name: 'unreadable JSON', res: () => new Response('{oops', { status: 500, headers: { 'Content-Type': 'application/json' } }), message: '操作失败，请稍后重试' },
      { name: 'server unreachable', res: () => new TypeError('fetch failed'), message: '无法连接本地服务，请重启软件后重试' },
      { name: '401 with a message', res: () => json(401, { code: 1, message: '登录状态已失效，请重新登录' }), message: '登录状态已失效，请重新登录' },
      { name: '401 without a message', res: () => new Response('', { status: 401 }), message: '登录已过期，请重新登录' },
    ]
    for (const c of cases) {
      clock += 1000
      answer(c.res)
      await assert.rejects(request('/x'), { message: c.message }, c.name)
    }
  })

  test('401 answers arriving together sign out and switch to the sign-in page once', async () => {
    setSession('tok', PICKER)
    let cleared = 0
    const removeItem = localStorage.removeItem
    localStorage.removeItem = (key) => { cleared += 1; removeItem(key) }
    const told = []
    onSessionExpired((message) => told.push(message))
    answer(() => json(401, { code: 1, message: '登录状态已失效，请重新登录' }))
    const results = await Promise.allSettled([request('/a'), request('/b'), request('/c')])
    assert.ok(results.every((r) => r.status === 'rejected' && r.reason.expired))
    assert.deepEqual(told, ['登录状态已失效，请重新登录'], 'one message for all three')
    assert.equal(cleared, 1)
    assert.deepEqual(hashWrites, ['#/login'])
    assert.equal(session.token, '')
    assert.equal(session.user, null)
    assert.equal(localStorage.getItem('tv_token'), null)

    // Signed in again within the window: a late 401 of the old session is not a new expiry.
    setSession('tok2', PICKER)
    clock += 500
    await assert.rejects(request('/d'))
    assert.equal(session.token, 'tok2')

    // After the window a 401 signs out again; on the sign-in page the address stays.
    clock += 800
    await assert.rejects(request('/e'))
    assert.equal(session.token, '')
    assert.equal(cleared, 2)
    assert.deepEqual(hashWrites, ['#/login'])
    assert.equal(told.length, 2)

    // A refused sign-in is a 401 without a session: nothing ended, nothing to tell.
    clock += 1000
    await assert.rejects(request('/auth/login', { method: 'POST', body: {} }))
    assert.equal(told.length, 2)
    onSessionExpired(() => {})
    localStorage.removeItem = removeItem
  })
})

describe('download', () => {
  // The saved file's address is freed on a 30 s timer that would otherwise keep this process alive.
  beforeEach(() => mock.timers.enable({ apis: ['setTimeout'] }))
  afterEach(() => mock.timers.reset())

  test('sends only the token and saves under the page\'s file name', async () => {
    setSession('tok', PICKER)
    const saved = []
    globalThis.document = {
      body: { appendChild: () => {} },
      createElement: () => ({ click() { saved.push({ href: this.href, name: this.download }) }, remove() {} }),
    }
    answer(() => new Response('xlsx-bytes', {
      status: 200,
      headers: { 'Content-Disposition': 'attachment; filename="server-name.xlsx"' },
    }))
    await download('/logs/export?module=%E8%AE%A2', '操作日志_202612210930.xlsx')
    assert.equal(calls[0].url, '/api/logs/export?module=%E8%AE%A2')
    assert.deepEqual(calls[0].options.headers, { Authorization: 'Bearer tok' })
    assert.equal(saved.length, 1)
    assert.equal(saved[0].name, '操作日志_202612210930.xlsx')
    assert.match(saved[0].href, /^blob:/)
  })

  test('a refused export raises its message and never signs out', async () => {
    setSession('tok', PICKER)
    const cases = [
      [json(403, { code: 1, message: '当前账号没有该操作权限' }), '当前账号没有该操作权限'],
      [json(401, { code: 1, message: '登录状态已失效，请重新登录' }), '登录状态已失效，请重新登录'],
      [new Response('boom', { status: 500 }), '导出失败，请稍后重试'],
    ]
    for (const [res, message] of cases) {
      answer(res)
      await assert.rejects(download('/x/export', 'x.xlsx'), { message })
    }
    assert.equal(session.token, 'tok')
    assert.deepEqual(hashWrites, [])
  })
})

describe('route guard', () => {
  const route = (meta) => ({ path: '/p', meta })
  const me = (user) => () => json(200, { code: 0, data: { user }, message: 'ok' })
  const cases = [
    { name: 'sign-in page when signed in', token: 't', user: PICKER, to: route({ public: true }), want: '/picks' },
    { name: 'signed in to no page', token: 't', user: { ...PICKER, permissions: [] }, to: route({ public: true }), want: '/about' },
    { name: 'sign-in page after a reload', token: 't', to: route({ public: true }), want: true },
    { name: 'sign-in page signed out', to: route({ public: true }), want: true },
    { name: 'no token', to: route({ title: '关于我们' }), want: '/login' },
    { name: 'reload fetches the user', token: 't', fetch: me(PICKER), to: route({ perm: 'pick.view' }), want: true, user: PICKER, fetched: PICKER },
    { name: 'reload with a dead session', token: 't', fetch: () => json(401, { code: 1, message: '登录状态已失效，请重新登录' }), to: route({}), want: '/login' },
    { name: 'reload without the server', token: 't', fetch: () => new TypeError('fetch failed'), to: route({}), want: '/login' },
    { name: 'permission missing', token: 't', user: PICKER, to: route({ perm: 'setting.view' }), want: '/picks' },
    { name: 'permission held', token: 't', user: PICKER, to: route({ perm: 'pick.view' }), want: true },
    { name: 'everything allowed', token: 't', user: { ...PICKER, permissions: ['*'] }, to: route({ perm: 'setting.view' }), want: true },
  ]
  for (const c of cases) {
    test(c.name, async () => {
      session.token = c.token ?? ''
      session.user = c.fetch ? null : (c.user ?? null)
      answer(c.fetch ?? (() => new Error('no request expected')))
      assert.equal(await guard(c.to), c.want)
      if (c.fetched) assert.deepEqual(session.user, c.fetched)
      if (c.fetch) assert.equal(calls[0].url, '/api/auth/me')
      if (!c.fetch) assert.equal(calls.length, 0)
    })
  }
})

describe('field dialog form', () => {
  const fields = [
    { prop: 'name', label: '姓名', required: true },
    { prop: 'password', label: '初始密码', type: 'password', placeholder: '不少于 6 位' },
    { prop: 'remark', label: '备注', type: 'textarea' },
    { prop: 'role', label: '角色', type: 'select', required: true },
    { prop: 'day', label: '日期', type: 'date', required: true },
    { prop: 'at', label: '时间', type: 'datetime' },
    { prop: 'qty', label: '数量', type: 'number', required: true },
    { prop: 'on', label: '启用', type: 'switch' },
  ]

  test('placeholders and rules follow the field type', () => {
    assert.deepEqual(fields.map(placeholderOf), ['请输入姓名', '不少于 6 位', '请输入备注', '请选择角色', '请选择日期', '请选择时间', '', ''])
    assert.deepEqual(rulesOf(fields), {
      name: [{ required: true, message: '请填写姓名', trigger: 'blur' }],
      role: [{ required: true, message: '请填写角色', trigger: 'change' }],
      day: [{ required: true, message: '请填写日期', trigger: 'change' }],
      qty: [{ required: true, message: '请填写数量', trigger: 'blur' }],
    })
  })

  test('a field\'s own rules follow its required rule and take its trigger', () => {
    const window = { pattern: /^\d\d:\d\d$/, message: '收货时段格式不正确' }
    assert.deepEqual(rulesOf([
      { prop: 'start', label: '收货开始', required: true, rules: [window] },
      { prop: 'kind', label: '类型', type: 'select', rules: [{ message: 'x', trigger: 'blur' }] },
    ]), {
      start: [{ required: true, message: '请填写收货开始', trigger: 'blur' }, { trigger: 'blur', ...window }],
      kind: [{ message: 'x', trigger: 'blur' }],
    })
  })

  test('the form starts from the model, missing values empty and missing numbers unset', () => {
    const form = initialForm(fields, { name: '王五', qty: 0, role: null, on: false, extra: 'not a field' })
    assert.deepEqual(form, { name: '王五', password: '', remark: '', role: '', day: '', at: '', qty: 0, on: false })
    assert.equal(initialForm([{ prop: 'qty', type: 'number' }], {}).qty, undefined)
    assert.ok('qty' in initialForm([{ prop: 'qty', type: 'number' }], undefined))
  })
})

test('money shows two decimals and dates and time stamps are zero-padded local time', () => {
  const shown = [[12.5, '12.50'], ['3', '3.00'], [0, '0.00'], ['', '0.00'], [null, '0.00'], [undefined, '0.00'], ['abc', '0.00'], [-1.2, '-1.20']]
  assert.deepEqual(shown.map(([value]) => money(value)), shown.map(([, text]) => text))
  assert.deepEqual([yuan(449.5), yuan(-31), yuan(null)], ['¥449.50', '-¥31.00', '¥0.00'])
  const morning = new Date(2026, 0, 5, 9, 3)
  assert.equal(today(morning), '2026-01-05')
  assert.equal(timestamp(morning), '202601050903')
})
