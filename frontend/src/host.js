// The desktop window host's page-side operations; absent in a browser (web mode).
export function windowHost() {
  return window.trevantoHost ?? null
}
