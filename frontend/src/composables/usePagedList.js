import { reactive, ref } from 'vue'
import { toastError } from './notify.js'

// The state of one server-filtered list: its filters, page, rows and loading flag, as one reactive object.
//   fetch(query)  answers { list, total } for a paged list, or the rows themselves when `paged` is false;
//                 `query` holds the non-empty filters, plus page and page_size when paged
//   filters()     a fresh filter object: the start, and what reset() returns to
//   onLoaded(rows) runs after each answer that is shown
// Paging, size changes and searches can overlap; only the latest answer is shown.
export function usePagedList({ fetch, filters: freshFilters = () => ({}), paged = true, pageSize = 20, onLoaded } = {}) {
  const filters = reactive(freshFilters())
  const page = ref(1)
  const size = ref(pageSize)
  const rows = ref([])
  const total = ref(0)
  const loading = ref(false)
  let latest = 0

  // The non-empty filters as they stand, for the list and for its export.
  function query() {
    return Object.fromEntries(Object.entries(filters).filter(([, value]) => value !== '' && value !== null && value !== undefined))
  }

  async function load() {
    const mine = ++latest
    loading.value = true
    try {
      const data = await fetch(paged ? { ...query(), page: page.value, page_size: size.value } : query())
      if (mine !== latest) return
      rows.value = (paged ? data?.list : data) ?? []
      total.value = paged ? data?.total ?? 0 : rows.value.length
      onLoaded?.(rows.value)
    } catch (err) {
      if (mine === latest) toastError(err)
    } finally {
      if (mine === latest) loading.value = false
    }
  }

  function search() {
    page.value = 1
    return load()
  }

  function reset() {
    for (const key of Object.keys(filters)) delete filters[key]
    Object.assign(filters, freshFilters())
    return search()
  }

  // After a delete: when the only row of a page after the first is gone, that page no longer exists.
  function afterDelete() {
    if (paged && rows.value.length === 1 && page.value > 1) page.value -= 1
    return load()
  }

  return reactive({ filters, page, pageSize: size, rows, total, loading, query, load, search, reset, afterDelete })
}
