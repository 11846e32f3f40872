import { session, clearSession } from './session.js'

export const UNREACHABLE = '无法连接本地服务，请重启软件后重试'
// Several requests of one page may fail with 401 together; only the first of them signs out.
const EXPIRY_WINDOW_MS = 800
let lastExpiry = -Infinity
let expiryListener = () => {}

// Called with the message of the 401 that ended a signed-in session, once for requests failing together
// (the client shows it as one toast). The errors of those requests carry `expired`, so pages skip them.
export function onSessionExpired(listener) {
  expiryListener = listener
}

function authHeader() {
  return session.token ? { Authorization: `Bearer ${session.token}` } : {}
}

export function queryString(query = {}) {
  const params = new URLSearchParams()
  for (const [key, value] of Object.entries(query)) {
    if (value === '' || value === null || value === undefined) continue
    params.append(key, String(value))
  }
  const text = params.toString()
  return text ? `?${text}` : ''
}

async function readJson(res) {
  if (!(res.headers.get('Content-Type') || '').includes('application/json')) return {}
  try {
    const payload = await res.json()
    return payload && typeof payload === 'object' ? payload : {}
  } catch {
    return {}
  }
}

function onExpired(message) {
  const now = Date.now()
  if (now - lastExpiry < EXPIRY_WINDOW_MS) return
  lastExpiry = now
  const signedIn = Boolean(session.token)
  clearSession()
  if (signedIn) expiryListener(message)
  if (!window.location.hash.startsWith('#/login')) window.location.hash = '#/login'
}

// Sends one API request and answers the envelope's data; every failure is an Error with a message to show.
export async function request(path, { method = 'GET', body, query } = {}) {
  let res
  try {
    res = await fetch(`/api${path}${queryString(query)}`, {
      method,
      headers: { 'Content-Type': 'application/json', ...authHeader() },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
  } catch {
    throw new Error(UNREACHABLE)
  }
  const payload = await readJson(res)
  if (res.status === 401) {
    const error = new Error(payload.message || '登录已过期，请重新登录')
    error.expired = true
    onExpired(error.message)
    throw error
  }
  if (!res.ok || payload.code !== 0) throw new Error(payload.message || '操作失败，请稍后重试')
  return payload.data
}

// Fetches an export with the sign-in and saves it under the page's own file name.
export async function download(path, fileName) {
  let res
  try {
    res = await fetch(`/api${path}`, { headers: authHeader() })
  } catch {
    throw new Error(UNREACHABLE)
  }
  if (!res.ok) {
    const payload = await readJson(res)
    throw new Error(payload.message || '导出失败，请稍后重试')
  }
  const url = URL.createObjectURL(await res.blob())
  const link = document.createElement('a')
  link.href = url
  link.download = fileName
  document.body.appendChild(link)
  link.click()
  link.remove()
  // Revoking at once can cancel the save in some web views.
  setTimeout(() => URL.revokeObjectURL(url), 30000)
}
