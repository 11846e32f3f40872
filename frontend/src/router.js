import { createRouter, createWebHashHistory } from 'vue-router'
import MainLayout from './layouts/MainLayout.vue'
import { BUILT_MENU } from './menu.js'
import { guard } from './guard.js'

const homePath = BUILT_MENU.some((entry) => entry.path === '/dashboard') ? '/dashboard' : BUILT_MENU[0].path

const routes = [
  { path: '/login', component: () => import('./views/LoginView.vue'), meta: { public: true } },
  {
    path: '/',
    component: MainLayout,
    redirect: homePath,
    children: BUILT_MENU.map((entry) => ({
      path: entry.path.slice(1),
      component: entry.view,
      meta: { title: entry.title, perm: entry.perm },
    })),
  },
  { path: '/:pathMatch(.*)*', redirect: '/' },
]

export function createAppRouter() {
  const router = createRouter({ history: createWebHashHistory(), routes })
  router.beforeEach(guard)
  return router
}
