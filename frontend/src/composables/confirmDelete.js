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

// Asks "删除二次确认" with the given text; answers true only when "确认删除" was chosen.
export async function confirmDelete(text) {
  const answer = ElMessageBox.confirm(text, '删除二次确认', {
    type: 'warning',
    confirmButtonText: '确认删除',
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
