import { reactive } from 'vue'
import { ElMessage } from 'element-plus'
import { toastError } from './notify.js'

// One form dialog of a page: whether it is open, what it edits and whether its save is running.
//   const dialog = useFormDialog()
//   dialog.show({ title: '新增门店', model: {...}, ...anything the template needs })
//   dialog.save(() => request(...), { after: () => list.load() })
// save() sends nothing while a save runs; on success it toasts "保存成功" (or `success`), closes and
// runs `after`; on a refusal it shows the server's message and keeps the dialog open with its input.
export function useFormDialog() {
  const dialog = reactive({ open: false, saving: false, title: '', model: {} })

  dialog.show = (fields) => {
    Object.assign(dialog, fields, { open: true, saving: false })
  }

  dialog.close = () => {
    dialog.open = false
  }

  dialog.save = async (send, { success = '保存成功', after } = {}) => {
    if (dialog.saving) return false
    dialog.saving = true
    let answer
    try {
      answer = await send()
    } catch (err) {
      toastError(err)
      return false
    } finally {
      dialog.saving = false
    }
    if (success) ElMessage.success(typeof success === 'function' ? success(answer) : success)
    dialog.open = false
    after?.(answer)
    return true
  }

  return dialog
}

// Busy states of row and header actions (detail, edit, export …), by key: while an action runs its button
// shows busy and a second click sends nothing. A failure is shown with its message.
//   const busy = useBusy()
//   <el-button :loading="busy.is(`detail-${row.id}`)" @click="busy.run(`detail-${row.id}`, () => openDetail(row))">
export function useBusy() {
  const running = reactive(new Set())
  return {
    is: (key) => running.has(key),
    async run(key, work) {
      if (running.has(key)) return undefined
      running.add(key)
      try {
        return await work()
      } catch (err) {
        toastError(err)
        return undefined
      } finally {
        running.delete(key)
      }
    },
  }
}
