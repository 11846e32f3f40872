import { session, hasPerm, firstAllowedPage } from './session.js'
import { request } from './api.js'

// Runs before every navigation; answers true to show the route or the path to go to instead.
export async function guard(to) {
  if (to.meta.public) return session.token && session.user ? firstAllowedPage() : true
  if (!session.token) return '/login'
  if (!session.user) {
    try {
      const { user } = await request('/auth/me')
      if (!user) return '/login'
      session.user = user
    } catch {
      return '/login'
    }
  }
  if (to.meta.perm && !hasPerm(to.meta.perm)) return firstAllowedPage()
  return true
}
