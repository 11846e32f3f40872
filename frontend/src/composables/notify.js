import { ElMessage } from 'element-plus'

// The error toast of a failed request. An ended session has already said so once for all the
// requests that failed with it (see onSessionExpired in api.js), so those stay quiet here.
export function toastError(error, fallback = '操作失败，请稍后重试') {
  if (!error?.expired) ElMessage.error(error?.message || fallback)
}
