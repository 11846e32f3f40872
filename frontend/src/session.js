import { reactive } from 'vue'
import { BUILT_MENU } from './menu.js'

const TOKEN_KEY = 'tv_token'

// The one session of the client. The token survives a reload through local storage; the user is fetched again.
export const session = reactive({
  token: localStorage.getItem(TOKEN_KEY) || '',
  user: null,
})

export function hasPerm(code) {
  const perms = session.user?.permissions ?? []
  return Boolean(session.user) && (perms.includes('*') || perms.includes(code))
}

export function setSession(token, user) {
  if (token) {
    session.token = token
    localStorage.setItem(TOKEN_KEY, token)
  }
  if (user) session.user = user
}

export function clearSession() {
  localStorage.removeItem(TOKEN_KEY)
  session.token = ''
  session.user = null
}

export function allowedMenu() {
  return BUILT_MENU.filter((entry) => !entry.perm || hasPerm(entry.perm))
}

export function firstAllowedPage() {
  return allowedMenu()[0]?.path ?? '/about'
}
