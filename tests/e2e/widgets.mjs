// Driving the client's widgets in a browser test: dialogs, form items, selects, number boxes, toasts.
import assert from 'node:assert/strict'

export const toast = (page, text) => page.locator('.el-message', { hasText: text }).last().waitFor()
export const dialogOf = (page, title) => page.locator('.el-dialog', { has: page.locator('.el-dialog__title', { hasText: title }) })
export const itemOf = (scope, label) => scope.locator('.el-form-item', { has: scope.page().locator('.el-form-item__label', { hasText: label }) })
export const cellsOf = async (row) => (await row.locator('td').allInnerTexts()).map((t) => t.trim())

// Opens a select and picks an option from its own list; a list closed again by a re-render is opened once more.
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

// The options a select offers, read from its own list (which exists once it has been opened).
export async function optionsOf(page, select) {
  const list = page.locator(`[id="${await select.locator('input').getAttribute('aria-controls')}"]`)
  await select.click()
  await list.getByRole('option').first().waitFor()
  const options = (await list.getByRole('option').allInnerTexts()).map((t) => t.trim())
  await select.click()
  return options
}

export async function setNumber(item, value) {
  const input = item.locator('.el-input-number input')
  await input.fill(String(value))
  await input.blur()
}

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

// Counts the requests of one method and API path the page sends from now on.
export function counting(page, method, path) {
  const seen = { count: 0 }
  page.on('request', (req) => { if (req.method() === method && new URL(req.url()).pathname === `/api${path}`) seen.count += 1 })
  return seen
}

// The page's scrolling parts that would scroll sideways: the content area and every shown table body.
export const horizontalScroll = (page) => page.evaluate(() => [...document.querySelectorAll('.content, .el-table__body-wrapper .el-scrollbar__wrap')]
  .filter((el) => el.offsetParent !== null && el.scrollWidth > el.clientWidth + 1)
  .map((el) => `${el.className} ${el.scrollWidth}/${el.clientWidth}`))
