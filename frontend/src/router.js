import { createRouter, createWebHashHistory } from 'vue-router'
import { ElMessage } from 'element-plus'
import { UNREACHABLE } from './api.js'
import MainLayout from './layouts/MainLayout.vue'
import { BUILT_MENU } from './menu.js'
import { guard } from './guard.js'

const homePath = BUILT_MENU.some((entry) => entry.path === '/dashboard') ? '/dashboard' : BUILT_MENU[0].path

const routes = [
  { path: '/login', component: () => import('./views/LoginView.vue'), meta: { public: true } },
  // Print views stand outside the main layout: the page shows A4 sheets only.
  { path: '/print/pick/:id', component: () => import('./views/print/PickListPrint.vue'), meta: { perm: 'pick.view' } },
  { path: '/print/delivery/:taskId', component: () => import('./views/print/DeliveryNotePrint.vue') },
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
  // A page is loaded from the program on its first visit; with the program gone the click would do nothing.
  router.onError(() => ElMessage.error(UNREACHABLE))
  return router
}
