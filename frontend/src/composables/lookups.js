import { reactive } from 'vue'
import { request } from '../api.js'
import { hasPerm, session } from '../session.js'

// The option lists pages fill their selects from. Each is requested only when the account may read it,
// and with Promise.allSettled, so one refusal or failure leaves the others filled. Failures are silent.
const BIG_PAGE = { page: 1, page_size: 500 }
const SOURCES = {
  stores: { perm: 'store.view', fetch: (query) => request('/stores', { query: { ...BIG_PAGE, ...query } }).then((data) => data.list) },
  lines: { perm: 'line.view', fetch: (query) => request('/lines', { query }) },
  skus: { perm: 'sku.view', fetch: (query) => request('/skus', { query: { ...BIG_PAGE, ...query } }).then((data) => data.list) },
  vehicles: { perm: 'vehicle.view', fetch: (query) => request('/vehicles', { query }) },
  drivers: { perm: 'driver.view', fetch: (query) => request('/drivers', { query }) },
}

// An account bound to a store or line that cannot read that register still knows its own one by name.
function ownRecord(name) {
  const user = session.user
  if (name === 'stores' && user?.store_id) return { id: user.store_id, name: user.store_name || String(user.store_id) }
  if (name === 'lines' && user?.line_id) return { id: user.line_id, name: user.line_name || String(user.line_id) }
  return null
}

// useLookups(['stores', 'lines'], { stores: { status: '正常' } }) answers a reactive object with one list
// per name (empty until loaded), `loading`, and load(), which (re)loads them all and resolves, once every
// one has settled, to the errors of those that failed (a page that shows the lists itself reports them).
export function useLookups(names, queries = {}) {
  const lists = reactive({ ...Object.fromEntries(names.map((name) => [name, []])), loading: false })

  // Loads can overlap (a reload after each save); only the latest one fills the lists.
  let latest = 0
  async function load() {
    const mine = ++latest
    lists.loading = true
    const settled = await Promise.allSettled(names.map(async (name) => {
      const source = SOURCES[name]
      const rows = hasPerm(source.perm) ? await source.fetch(queries[name]) : [ownRecord(name)].filter(Boolean)
      if (mine === latest) lists[name] = rows ?? []
    }))
    if (mine !== latest) return []
    lists.loading = false
    return settled.filter((result) => result.status === 'rejected').map((result) => result.reason)
  }

  lists.load = load
  return lists
}
