// Where each dashboard to-do leads: the page the server names, on the tab that clears it.
import { allowedMenu, hasPerm } from '../../session.js'

// The tabs of the sign-off page behind three to-dos, each shown only with the read its list needs.
const TABS = {
  cold: { path: '/signs', query: { tab: 'tracks' }, perm: 'track.view' },
  crate: { path: '/signs', query: { tab: 'crates' }, perm: 'crate.view' },
  diff: { path: '/signs', query: { tab: 'diffs' } },
}

// Tasks waiting to be picked are cleared on the pick lists too: a picker or a warehouse keeper, who
// cannot open the waves, goes there.
const ELSEWHERE = { pick: '/picks' }

export const canOpen = (path) => allowedMenu().some((entry) => entry.path === path)

// The target of a to-do, or null when the account cannot open its page (or the tab on it) nor the other page.
export function todoTarget(todo) {
  const { perm, ...target } = TABS[todo.key] ?? { path: todo.path }
  if (canOpen(target.path) && (!perm || hasPerm(perm))) return target
  const other = ELSEWHERE[todo.key]
  return other && canOpen(other) ? { path: other } : null
}

export const LEVEL_CLASS = { warning: 'warn-text', danger: 'danger-text' }
