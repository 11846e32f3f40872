// The client shell in a real browser against the real program: sign-in, menu, guard, session life, window bar.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { rmSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { MENU } from '../../frontend/src/menu.js'
import { ADMIN_PASSWORD, DEFAULT_PASSWORD, screenshot, useProgram } from './harness.mjs'

const app = useProgram()

async function openPage(hash = '#/login', init) {
  const context = await app.browser.newContext({ viewport: { width: 1366, height: 820 }, locale: 'zh-CN' })
  if (init) await context.addInitScript(init)
  const page = await context.newPage()
  await page.goto(`${app.server.url}/${hash}`)
  return page
}

async function fillSignIn(page, username, password) {
  await page.getByPlaceholder('请输入账号').fill(username)
  await page.getByPlaceholder('请输入密码').fill(password)
  await page.getByRole('button', { name: '登 录' }).click()
}

// Signs in and waits for the main layout.
async function signIn(page, username, password) {
  const answer = page.waitForResponse('**/api/auth/login')
  await fillSignIn(page, username, password)
  const { data } = await (await answer).json()
  await page.locator('.side-menu').waitFor()
  return data
}

const menuTitles = (page) => page.locator('.side-item').allInnerTexts()
async function firstMenuPath(page) {
  const [first] = await menuTitles(page)
  return MENU.find((entry) => entry.title === first).path
}
const hashOf = (page) => new URL(page.url()).hash
const storedToken = (page) => page.evaluate(() => localStorage.getItem('tv_token'))

async function waitForHash(page, hash) {
  await page.waitForFunction((h) => location.hash === h, hash)
}

describe('sign-in page', () => {
  test('refusals show their message and keep the user on the page', async () => {
    const cases = [
      { name: 'empty form', username: '', password: '', formErrors: ['请输入登录账号', '请输入登录密码'] },
      { name: 'wrong password', username: 'admin', password: 'not-the-password', error: '账号或密码不正确' },
      { name: 'unknown account', username: 'nobody', password: 'whatever', error: '账号或密码不正确' },
      { name: 'blank account name', username: '   ', password: 'whatever', error: '请输入账号和密码' },
      { name: 'server unreachable', username: 'admin', password: ADMIN_PASSWORD, unreachable: true,
        error: '无法连接本地服务，请重启软件后重试' },
    ]
    const page = await openPage()
    await screenshot(page, 'sign-in')
    for (const c of cases) {
      await page.unrouteAll()
      if (c.unreachable) await page.route('**/api/auth/login', (route) => route.abort('connectionrefused'))
      await fillSignIn(page, c.username, c.password)
      if (c.formErrors) {
        await page.locator('.el-form-item__error').nth(c.formErrors.length - 1).waitFor()
        assert.deepEqual(await page.locator('.el-form-item__error').allInnerTexts(), c.formErrors, c.name)
      } else {
        await page.locator('.login-error', { hasText: c.error }).waitFor()
      }
      assert.equal(hashOf(page), '#/login', c.name)
      assert.equal(await storedToken(page), null, c.name)
    }
    await screenshot(page, 'sign-in-error')
    await page.context().close()
  })

  test('the account field has the focus, and the hint names the folder of the initial passwords while they are there', async () => {
    const hint = async (shot) => {
      const page = await openPage()
      await page.locator('.login-hint').waitFor()
      await page.waitForLoadState('networkidle')
      const focused = await page.evaluate(() => document.activeElement?.getAttribute('placeholder'))
      const text = (await page.locator('.login-hint').innerText()).replace(/\s+/g, ' ').trim()
      if (shot) await screenshot(page, shot)
      await page.context().close()
      return { focused, text }
    }
    const plain = '初始管理员账号为 admin，登录后请在「系统设置」中修改密码。'
    assert.deepEqual(await hint(), { focused: '请输入账号', text: plain })
    const file = join(app.server.dataDir, 'initial-passwords.txt')
    writeFileSync(file, 'admin Random-Secret-1\n')
    try {
      const { text } = await hint('sign-in-first-start')
      assert.equal(text, `初始管理员账号为 admin，首次启动生成的初始密码保存在文件夹 ${app.server.dataDir} 的 initial-passwords.txt 中，登录后请在「系统设置」中修改密码。`)
    } finally {
      rmSync(file)
    }
    assert.equal((await hint()).text, plain)
  })

  test('success greets the user by name and lands on the first page the account may open', async () => {
    for (const [username, password] of [['admin', ADMIN_PASSWORD], ['picker', DEFAULT_PASSWORD]]) {
      const page = await openPage()
      const { token, user } = await signIn(page, username, password)
      await page.locator('.el-message', { hasText: `欢迎回来，${user.real_name}` }).waitFor()
      assert.equal(await storedToken(page), token)
      assert.equal(await page.locator('.user-name').innerText(), user.real_name)
      assert.equal(await page.locator('.user-role').innerText(), user.role_name)
      assert.equal(await page.locator('.avatar').innerText(), user.real_name.charAt(0))
      assert.equal(hashOf(page), `#${await firstMenuPath(page)}`)
      if (username === 'admin') await screenshot(page, 'main-layout')
      await page.context().close()
    }
  })
})

describe('menu and guard', () => {
  test('each role sees the built pages its permissions allow, in menu order', async () => {
    const built = MENU.filter((entry) => entry.view)
    for (const [username, password] of [['admin', ADMIN_PASSWORD], ['picker', DEFAULT_PASSWORD], ['audit', DEFAULT_PASSWORD]]) {
      const page = await openPage()
      const { user } = await signIn(page, username, password)
      const allowed = (entry) => !entry.perm || user.permissions.includes('*') || user.permissions.includes(entry.perm)
      assert.deepEqual(await menuTitles(page), built.filter(allowed).map((e) => e.title), username)
      await page.context().close()
    }
  })

  test('a page the account may not open leads to its first allowed page', async () => {
    const page = await openPage()
    const { user } = await signIn(page, 'picker', DEFAULT_PASSWORD)
    const firstPage = await firstMenuPath(page)
    const forbidden = MENU.filter((e) => e.perm && !user.permissions.includes(e.perm))
    assert.ok(forbidden.some((e) => e.path === '/settings'))
    for (const entry of [...forbidden, { path: '/login' }, { path: '/no-such-page' }]) {
      await page.goto(`${app.server.url}/#${entry.path}`)
      await waitForHash(page, `#${firstPage}`)
      await page.locator('.side-menu').waitFor()
    }
    await page.context().close()
  })

  test('without a sign-in every page leads to the sign-in page', async () => {
    const page = await openPage('#/about')
    await waitForHash(page, '#/login')
    await page.getByPlaceholder('请输入账号').waitFor()
    await page.context().close()
  })
})

describe('a stopped program', () => {
  test('a menu click whose page cannot be loaded says so', async () => {
    const page = await openPage()
    await signIn(page, 'admin', ADMIN_PASSWORD)
    const before = hashOf(page)
    // The page module comes from the program on its first visit.
    await page.route('**/assets/ResourcesView-*.js', (route) => route.abort('connectionrefused'))
    await page.locator('.side-item', { hasText: '车辆与资源' }).click()
    await page.locator('.el-message', { hasText: '无法连接本地服务，请重启软件后重试' }).waitFor()
    assert.equal(hashOf(page), before)
    await page.context().close()
  })
})

describe('session life', () => {
  test('a reload keeps the sign-in and fetches the user again', async () => {
    const page = await openPage()
    await signIn(page, 'admin', ADMIN_PASSWORD)
    const landing = hashOf(page)
    const me = page.waitForResponse('**/api/auth/me')
    await page.reload()
    assert.equal((await me).status(), 200)
    await page.locator('.user-name', { hasText: '系统管理员' }).waitFor()
    assert.equal(hashOf(page), landing)
    await page.context().close()
  })

  test('signing out asks first, ends the session on the server and forgets the token', async () => {
    const page = await openPage()
    await signIn(page, 'admin', ADMIN_PASSWORD)
    const landing = hashOf(page)
    const token = await storedToken(page)
    const openSignOut = async () => {
      await page.locator('.user-chip').click()
      await page.getByRole('menuitem', { name: '退出登录' }).click()
      await page.locator('.el-message-box', { hasText: '确定退出当前账号吗？' }).waitFor()
    }
    await openSignOut()
    await page.getByRole('button', { name: '取消' }).click()
    await page.locator('.el-message-box').waitFor({ state: 'hidden' })
    assert.equal(hashOf(page), landing)
    assert.equal(await storedToken(page), token)

    await openSignOut()
    await page.getByRole('button', { name: '退出' }).click()
    await waitForHash(page, '#/login')
    await page.getByPlaceholder('请输入账号').waitFor()
    assert.equal(await storedToken(page), null)
    const me = await fetch(`${app.server.url}/api/auth/me`, { headers: { Authorization: `Bearer ${token}` } })
    assert.equal(me.status, 401)
    await page.context().close()
  })

  test('a session the server no longer knows switches to the sign-in page once', async () => {
    // Counts how often the sign-in page is put into the document.
    const page = await openPage('#/login', () => {
      window.signInMounts = 0
      new MutationObserver((records) => {
        for (const record of records) {
          for (const node of record.addedNodes) if (node.classList?.contains('login-page')) window.signInMounts += 1
        }
      }).observe(document, { childList: true, subtree: true })
    })
    await signIn(page, 'admin', ADMIN_PASSWORD)
    const landing = hashOf(page)
    await app.server.restart()
    const addresses = []
    page.on('framenavigated', (frame) => {
      const { hash } = new URL(frame.url())
      if (frame === page.mainFrame() && addresses.at(-1) !== hash) addresses.push(hash)
    })
    await page.reload()
    await page.getByPlaceholder('请输入账号').waitFor()
    await page.waitForLoadState('networkidle')
    assert.deepEqual(addresses, [landing, '#/login'])
    assert.equal(await page.evaluate(() => window.signInMounts), 1)
    assert.equal(await storedToken(page), null)
    await page.context().close()
  })
})

describe('window bar', () => {
  test('a browser shows no window buttons', async () => {
    const page = await openPage()
    assert.equal(await page.locator('.window-button').count(), 0)
    await signIn(page, 'admin', ADMIN_PASSWORD)
    assert.equal(await page.locator('.window-button').count(), 0)
    await page.context().close()
  })

  test('inside the desktop window the buttons call the host and the bar is the drag region', async () => {
    const page = await openPage('#/login', () => {
      window.hostCalls = []
      window.trevantoHost = {
        minimise: () => window.hostCalls.push('minimise'),
        toggleMaximise: () => window.hostCalls.push('toggleMaximise'),
        quit: () => window.hostCalls.push('quit'),
      }
    })
    const calls = () => page.evaluate(() => window.hostCalls.splice(0))
    const dragOf = (selector) => page.locator(selector).first()
      .evaluate((el) => getComputedStyle(el).getPropertyValue('--tv-window-drag').trim())

    // The sign-in page is loaded on demand; its bar is not there at once.
    await page.locator('.window-button').first().waitFor()
    assert.deepEqual(await page.locator('.window-button').evaluateAll((els) => els.map((el) => el.ariaLabel)), ['最小化', '关闭'])
    await page.getByRole('button', { name: '关闭' }).click()
    assert.deepEqual(await calls(), ['quit'])

    await signIn(page, 'admin', ADMIN_PASSWORD)
    assert.equal(await dragOf('.window-bar'), 'drag')
    assert.equal(await dragOf('.window-buttons'), 'no-drag')
    const bar = page.locator('.layout-bar')
    await bar.getByRole('button', { name: '最小化' }).click()
    await bar.getByRole('button', { name: '最大化' }).click()
    assert.deepEqual(await calls(), ['minimise', 'toggleMaximise'])
    await bar.getByRole('button', { name: '关闭' }).click()
    const confirm = page.locator('.el-message-box', { hasText: '确定要关闭鹊程 Trevanto 吗？' })
    await confirm.waitFor()
    assert.equal(await confirm.locator('.el-message-box__title').innerText(), '退出确认')
    assert.deepEqual(await calls(), [])
    await screenshot(page, 'desktop-close-confirm')
    await confirm.getByRole('button', { name: '关闭', exact: true }).click()
    assert.deepEqual(await calls(), ['quit'])
    await page.context().close()
  })

  test('the desktop host report on a saved export reaches the user', async () => {
    const page = await openPage()
    await signIn(page, 'admin', ADMIN_PASSWORD)
    const report = (detail) => page.evaluate((d) => window.dispatchEvent(new CustomEvent('trevanto-download', { detail: d })), detail)
    await report({ file: '操作日志.xlsx', saved: true, path: '/home/u/下载/操作日志.xlsx' })
    await page.locator('.el-message--success', { hasText: '文件已保存到 /home/u/下载/操作日志.xlsx' }).waitFor()
    await report({ file: '操作日志.xlsx', saved: false, message: '文件保存失败: 磁盘已满' })
    await page.locator('.el-message--error', { hasText: '文件保存失败: 磁盘已满' }).waitFor()
    await page.context().close()
  })
})
