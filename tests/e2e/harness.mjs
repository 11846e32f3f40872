// Starts a fresh program in web mode and a headless Chromium for the browser tests.
import { spawn } from 'node:child_process'
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { after, before } from 'node:test'
import { chromium } from 'playwright-core'

const here = dirname(fileURLToPath(import.meta.url))
export const ARTIFACTS = resolve(here, '../artifacts')
export const ADMIN_PASSWORD = 'Admin#e2e-2026'
export const DEFAULT_PASSWORD = 'Pass#e2e-2026'

function freePort() {
  return new Promise((resolvePort, reject) => {
    const probe = createServer()
    probe.once('error', reject)
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address()
      probe.close(() => resolvePort(port))
    })
  })
}

async function waitForHealth(url, child, log) {
  const deadline = Date.now() + 60000
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`trevanto exited with ${child.exitCode}:\n${log.join('')}`)
    try {
      const res = await fetch(`${url}/api/health`)
      if (res.ok) return
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100))
  }
  throw new Error(`trevanto did not answer /api/health:\n${log.join('')}`)
}

// One program with its own configuration directory; restart() keeps the data and loses the sessions.
export async function startServer() {
  const binary = process.env.TREVANTO_BIN
  if (!binary) throw new Error('TREVANTO_BIN is not set')
  const configDir = mkdtempSync(join(tmpdir(), 'trevanto-e2e-'))
  const port = await freePort()
  const url = `http://127.0.0.1:${port}`
  let child
  const log = []

  async function launch() {
    child = spawn(binary, ['-web', '-port', String(port)], {
      env: {
        ...process.env,
        XDG_CONFIG_HOME: configDir,
        TREVANTO_ADMIN_PASSWORD: ADMIN_PASSWORD,
        TREVANTO_DEFAULT_PASSWORD: DEFAULT_PASSWORD,
      },
      stdio: ['ignore', 'ignore', 'pipe'],
    })
    child.stderr.on('data', (chunk) => log.push(chunk.toString()))
    await waitForHealth(url, child, log)
  }

  async function kill() {
    if (child.exitCode !== null) return
    const exited = new Promise((r) => child.once('exit', r))
    child.kill('SIGTERM')
    await exited
  }

  await launch()
  return {
    url,
    // Where the program keeps its database (and, after a first start with random passwords, their file).
    dataDir: join(configDir, 'Trevanto', 'data'),
    async restart() {
      await kill()
      await launch()
    },
    async stop() {
      await kill()
      rmSync(configDir, { recursive: true, force: true })
    },
  }
}

// The lifecycle every browser test file shares: one program and one browser for the file, started
// before its first test and stopped after its last. Files run side by side, each with its own.
// `ready(app)` runs once both are up (sign-ins the file needs, for example).
export function useProgram(ready) {
  const app = { server: null, browser: null }
  before(async () => {
    app.server = await startServer()
    app.browser = await launchBrowser()
    await ready?.(app)
  })
  after(async () => {
    await app.browser?.close()
    await app.server?.stop()
  })
  return app
}

export function launchBrowser() {
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync']
  if (process.getuid?.() === 0) args.push('--no-sandbox')
  return chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args })
}

export async function screenshot(page, name) {
  mkdirSync(ARTIFACTS, { recursive: true })
  await page.waitForFunction(() => [...document.images].every((img) => img.complete))
  await page.screenshot({ path: join(ARTIFACTS, `${name}.png`), animations: 'disabled' })
}

// Calls the API outside the browser and answers the parsed envelope.
export async function callApi(server, path, { method = 'GET', body, token } = {}) {
  const res = await fetch(`${server.url}/api${path}`, {
    method,
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  return res.json()
}

// A fresh page signed in through the sign-in page, once the main layout shows.
export async function signedInPage(browser, server, username, password, contextOptions = {}) {
  const context = await browser.newContext({ viewport: { width: 1366, height: 820 }, locale: 'zh-CN', ...contextOptions })
  const page = await context.newPage()
  await page.goto(`${server.url}/#/login`)
  await page.getByPlaceholder('请输入账号').fill(username)
  await page.getByPlaceholder('请输入密码').fill(password)
  await page.getByRole('button', { name: '登 录' }).click()
  await page.locator('.side-menu').waitFor()
  return page
}
