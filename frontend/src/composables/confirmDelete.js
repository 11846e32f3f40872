import { ElMessage, ElMessageBox } from 'element-plus'
import { request } from '../api.js'
import { toastError } from './notify.js'

const CANCEL_CLASS = 'tv-delete-cancel'

// The focus starts on "取消", so an Enter pressed out of habit keeps the record.
function focusCancel() {
  const tryFocus = (left) => {
    const button = document.querySelector(`.el-message-box .${CANCEL_CLASS}`)
    if (button) button.focus()
    else if (left > 0) requestAnimationFrame(() => tryFocus(left - 1))
  }
  requestAnimationFrame(() => tryFocus(10))
}

// A warning box whose confirm button is red and whose focus starts on "取消", for every action
// that cannot be undone; answers true only when `confirmText` was chosen.
export async function confirmDanger(text, title, confirmText) {
  const answer = ElMessageBox.confirm(text, title, {
    type: 'warning',
    confirmButtonText: confirmText,
    cancelButtonText: '取消',
    confirmButtonClass: 'el-button--danger',
    cancelButtonClass: CANCEL_CLASS,
    autofocus: false,
  })
  focusCancel()
  try {
    await answer
    return true
  } catch {
    return false
  }
}

// Asks "删除二次确认" with the given text; answers true only when "确认删除" was chosen.
export function confirmDelete(text) {
  return confirmDanger(text, '删除二次确认', '确认删除')
}

// The whole delete of one record: the confirmation, DELETE `path`, then "已删除" or the refusal.
// Answers true when the record is gone, so the page reloads (usually list.afterDelete()).
export async function deleteWithConfirm(text, path) {
  if (!(await confirmDelete(text))) return false
  try {
    await request(path, { method: 'DELETE' })
  } catch (err) {
    toastError(err, '删除失败')
    return false
  }
  ElMessage.success('已删除')
  return true
}
