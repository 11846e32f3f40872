import { reactive } from 'vue'

// What a print view prints, read once: `data` when every request answered, else `error`,
// the server's message (a session that ended has already sent the page to the sign-in).
export function usePrintData(read) {
  const state = reactive({
    data: null,
    loading: true,
    error: '',
    async load() {
      try {
        state.data = await read()
      } catch (err) {
        state.error = err.message || '读取失败，请稍后重试'
      } finally {
        state.loading = false
      }
    },
  })
  return state
}

const pad = (n) => String(n).padStart(2, '0')

// "2026-12-21 09:30", the time a document was printed.
export function nowText(date = new Date()) {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ${pad(date.getHours())}:${pad(date.getMinutes())}`
}
