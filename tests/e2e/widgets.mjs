// Driving the component library's widgets in the pages' browser tests.
import assert from 'node:assert/strict'

export const toast = (page, text) => page.locator('.el-message', { hasText: text }).last().waitFor()

export const dialogOf = (page, title) =>
  page.locator('.el-dialog', { has: page.locator('.el-dialog__title', { hasText: new RegExp(`^${title}$`) }) })

export const dialogItem = (dialog, label) =>
  dialog.locator('.el-form-item').filter({ has: dialog.page().locator('.el-form-item__label').getByText(label, { exact: true }) })

// A form item by a label that contains `label`.
export const itemOf = (scope, label) => scope.locator('.el-form-item', { has: scope.page().locator('.el-form-item__label', { hasText: label }) })

export const pane = (page) => page.locator('.el-tab-pane:visible')

// The body rows of the tables within a scope.
export const bodyRows = (scope) => scope.locator('.el-table__body-wrapper tbody tr')
export const rowOf = (scope, text) => bodyRows(scope).filter({ hasText: text })
export const cellsOf = async (row) => (await row.locator('td').allInnerTexts()).map((t) => t.trim())
export const actionNames = async (row) => (await row.locator('td').last().locator('button').allInnerTexts()).map((t) => t.trim())

// Opens a select and picks an option from its own list; a list that closes again as a dialog lays out is opened once more.
export async function choose(page, select, option) {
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

// The option texts a select offers.
export async function optionsOf(page, select) {
  const list = page.locator(`[id="${await select.locator('input').getAttribute('aria-controls')}"]`)
  await select.click()
  await list.getByRole('option').first().waitFor()
  const texts = (await list.getByRole('option').allInnerTexts()).map((t) => t.trim())
  await page.keyboard.press('Escape')
  return texts
}

// Types a date into a date picker the way a user does, and confirms it with Enter.
export async function typeDate(item, date) {
  const input = item.locator('input')
  await input.fill(date)
  await input.press('Enter')
}

// Types into a number box and leaves it, so that the box settles its value.
export async function typeNumber(box, value) {
  const input = box.locator('input')
  await input.fill(String(value))
  await input.press('Tab')
}

// Counts the requests a page sends to one API path with one method.
export function countRequests(page, method, pathname) {
  const seen = { count: 0 }
  page.on('request', (req) => {
    if (req.method() === method && new URL(req.url()).pathname === pathname) seen.count += 1
  })
  return seen
}

// Waits for the answer of the request a click sends.
export async function answerOf(page, method, pathname, click) {
  const answer = page.waitForResponse((res) => res.request().method() === method && new URL(res.url()).pathname === pathname)
  await click()
  return answer
}

// The page fits its window: neither the content area nor a visible table scrolls sideways, and no
// document number, date, time or tag in a table is cut short (names may be, with a tooltip).
export async function assertFits(page, what) {
  const overflow = await page.evaluate(() => {
    const wide = (el) => el.scrollWidth > el.clientWidth + 1
    const content = document.querySelector('.content')
    const tables = [...document.querySelectorAll('.el-table__body-wrapper .el-scrollbar__wrap')].filter((el) => el.offsetParent)
    const whole = /^([A-Z]+-\d{8}-\d{4}|\d{4}-\d{2}-\d{2}( \d{2}:\d{2}:\d{2})?)$/
    const cut = [...document.querySelectorAll('.el-table__body-wrapper td .cell')]
      .filter((cell) => cell.offsetParent && (whole.test(cell.innerText.trim()) || cell.querySelector('.el-tag')) && wide(cell))
      .map((cell) => cell.innerText.trim())
    return { content: wide(content), tables: tables.filter(wide).map((el) => `${el.scrollWidth}/${el.clientWidth}`), cut }
  })
  assert.deepEqual(overflow, { content: false, tables: [], cut: [] }, what)
}

// Waits until no loading mask covers a table.
export const settled = (page) => page.waitForFunction(() => !document.querySelector('.el-loading-mask'))

// The page's scrolling parts that would scroll sideways: the content area and every shown table body.
export const horizontalScroll = (page) => page.evaluate(() => [...document.querySelectorAll('.content, .el-table__body-wrapper .el-scrollbar__wrap')]
  .filter((el) => el.offsetParent !== null && el.scrollWidth > el.clientWidth + 1)
  .map((el) => `${el.className} ${el.scrollWidth}/${el.clientWidth}`))

// Waits for a rendered text to settle on the expected one.
export async function textIs(locator, text) {
  const deadline = Date.now() + 5000
  let seen = (await locator.innerText()).trim()
  while (seen !== text && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 50))
    seen = (await locator.innerText()).trim()
  }
  assert.equal(seen, text)
}
