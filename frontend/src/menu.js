// The side menu, in its order. An entry becomes a menu item and a route once its page exists:
// a page issue adds `view` (the on-demand page module) to its entry and nothing else.
export const MENU = [
  { path: '/dashboard', title: '工作台', icon: 'Odometer', perm: 'dashboard.view', subtitle: '经营总览', view: () => import('./views/DashboardView.vue') },
  { path: '/orders', title: '门店要货', icon: 'ShoppingCart', perm: 'order.view', subtitle: '截单与审核', view: () => import('./views/OrdersView.vue') },
  { path: '/waves', title: '波次与调度', icon: 'SetUp', perm: 'wave.view', subtitle: '波次合单与排车', view: () => import('./views/WavesView.vue') },
  { path: '/picks', title: '拣货管理', icon: 'Box', perm: 'pick.view', subtitle: '波次拣货与分播', view: () => import('./views/PicksView.vue') },
  { path: '/loads', title: '装车与发车', icon: 'Van', perm: 'load.view', subtitle: '复核装车与发车', view: () => import('./views/LoadsView.vue') },
  { path: '/signs', title: '配送签收', icon: 'CircleCheck', perm: 'sign.view', subtitle: '打卡、签收与差异', view: () => import('./views/SignsView.vue') },
  { path: '/stock', title: '商品与库存', icon: 'Goods', perm: 'stock.view', subtitle: '商品档案与库存', view: () => import('./views/StockView.vue') },
  { path: '/resources', title: '车辆与资源', icon: 'OfficeBuilding', perm: 'store.view', subtitle: '车辆、司机与线路', view: () => import('./views/ResourcesView.vue') },
  { path: '/freight', title: '运费结算', icon: 'Money', perm: 'freight.view', subtitle: '运费计算与回款', view: () => import('./views/FreightView.vue') },
  { path: '/reports', title: '统计报表', icon: 'DataAnalysis', perm: 'report.view', subtitle: '经营数据分析', view: () => import('./views/ReportsView.vue') },
  { path: '/settings', title: '系统设置', icon: 'Setting', perm: 'setting.view', subtitle: '账号权限与参数', view: () => import('./views/SettingsView.vue') },
  { path: '/logs', title: '操作日志', icon: 'Tickets', perm: 'log.view', subtitle: '系统操作记录', view: () => import('./views/LogsView.vue') },
  { path: '/about', title: '关于我们', icon: 'InfoFilled', perm: '', subtitle: '软件信息', view: () => import('./views/AboutView.vue') },
]

export const BUILT_MENU = MENU.filter((entry) => entry.view)

export function subtitleOf(path) {
  return MENU.find((entry) => entry.path === path)?.subtitle ?? ''
}
