// The desktop window host's page-side operations; absent in a browser (web mode).
export function windowHost() {
  return window.trevantoHost ?? null
}

// The desktop host reports where an export landed (or why it could not be saved);
// the page has already said "导出成功" for the download itself.
export function listenForSavedFiles(notify) {
  window.addEventListener('trevanto-download', (event) => {
    const { saved, path, message } = event.detail ?? {}
    if (saved) notify.success(`文件已保存到 ${path}`)
    else notify.error(message || '文件保存失败')
  })
}
