// Reads a downloaded workbook back the way a spreadsheet program does, through the script the API tests use.
import { execFileSync } from 'node:child_process'
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

const INSPECT = resolve(dirname(fileURLToPath(import.meta.url)), '../support/inspect_xlsx.py')

// { sheets, rows: [[value, …], …] } of the first sheet. The reader goes by the file's extension,
// which a browser download does not keep.
export function readWorkbook(path) {
  const dir = mkdtempSync(join(tmpdir(), 'trevanto-book-'))
  try {
    const file = join(dir, 'book.xlsx')
    copyFileSync(path, file)
    const book = JSON.parse(execFileSync('/usr/bin/python3', [INSPECT, file], { encoding: 'utf8' }))
    return { sheets: book.sheets, rows: book.rows.map((row) => row.map((cell) => cell.value)) }
  } finally {
    rmSync(dir, { recursive: true, force: true })
  }
}
