import { windowHost } from './host.js'

// Opens a print view (a client route such as "/print/pick/12"). A browser gets it in a tab of its
// own, so the list behind it keeps its filters; the desktop window, which has one web view, shows it
// in place and its "返回" comes back.
export function openPrint(path) {
  if (!windowHost() && window.open(`${window.location.pathname}#${path}`, '_blank')) return
  window.location.hash = `#${path}`
}

// Prints the page shown: the desktop host's print dialog (preset to A4), else the browser's own.
export function printPage() {
  const host = windowHost()
  if (host?.print) host.print()
  else window.print()
}

// The desktop host reports a print that failed after its dialog closed.
export function onPrintFailed(listener) {
  const handler = (event) => {
    if (event.detail?.printed === false) listener(event.detail.message || '打印失败')
  }
  window.addEventListener('trevanto-print', handler)
  return () => window.removeEventListener('trevanto-print', handler)
}
