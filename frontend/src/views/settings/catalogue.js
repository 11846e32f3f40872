// The permission codes the role editor offers, in groups, and the labels of the system parameters.

export const PERMISSION_GROUPS = [
  { title: '工作台', items: [['dashboard.view', '查看工作台']] },
  { title: '门店', items: [['store.view', '查看门店'], ['store.edit', '维护门店']] },
  { title: '线路', items: [['line.view', '查看线路'], ['line.edit', '维护线路']] },
  { title: '商品', items: [['sku.view', '查看商品'], ['sku.edit', '维护商品'], ['sku.export', '导出商品']] },
  {
    title: '门店要货',
    items: [['order.view', '查看要货'], ['order.create', '提交要货'], ['order.edit', '编辑要货'], ['order.delete', '删除要货'],
      ['order.approve', '审核要货'], ['order.export', '导要货']],
  },
  { title: '波次', items: [['wave.view', '查看波次'], ['wave.generate', '生成波次']] },
  { title: '配送任务', items: [['task.view', '查看任务'], ['task.assign', '排车分配'], ['task.export', '导出任务']] },
  { title: '拣货', items: [['pick.view', '查看拣货'], ['pick.confirm', '拣货确认']] },
  { title: '装车发车', items: [['load.view', '查看装车'], ['load.verify', '装车复核'], ['load.dispatch', '发车登记']] },
  { title: '到店打卡', items: [['track.view', '查看到店记录'], ['track.punch', '到店打卡']] },
  { title: '签收', items: [['sign.view', '查看签收'], ['sign.create', '签收登记'], ['sign.export', '导出签收'], ['diff.handle', '差异处理']] },
  { title: '周转箱', items: [['crate.view', '查看台账'], ['crate.return', '归还登记']] },
  {
    title: '车辆司机',
    items: [['vehicle.view', '查看车辆'], ['vehicle.edit', '维护车辆'], ['driver.view', '查看司机'], ['driver.edit', '维护司机']],
  },
  {
    title: '库存',
    items: [['stock.view', '查看库存'], ['stock.in', '商品入库'], ['stock.out', '库存出库'], ['stock.check', '库存盘点'],
      ['stock.export', '导出库存']],
  },
  {
    title: '运费',
    items: [['freight.view', '查看运费'], ['freight.generate', '生成运费'], ['freight.reconcile', '运费对账'],
      ['freight.payment', '回款登记'], ['freight.export', '导出运费']],
  },
  { title: '报表', items: [['report.view', '查看报表'], ['report.export', '导出报表']] },
  {
    title: '系统设置',
    items: [['setting.view', '查看设置'], ['setting.user', '账号管理'], ['setting.role', '角色权限'], ['setting.backup', '备份恢复']],
  },
  { title: '日志', items: [['log.view', '查看日志']] },
].map(({ title, items }) => ({ title, items: items.map(([code, label]) => ({ code, label })) }))

export const ALL_PERMISSIONS = PERMISSION_GROUPS.flatMap((group) => group.items.map((item) => item.code))

const PERMISSION_LABELS = new Map(PERMISSION_GROUPS.flatMap((group) => group.items.map((item) => [item.code, item.label])))

export function permissionLabel(code) {
  return PERMISSION_LABELS.get(code) ?? code
}

// In the order the parameter grid shows them; keys without a label follow, shown by their key.
const PARAMETER_LABELS = [
  ['center_name', '配送中心名称'],
  ['manager', '负责人'],
  ['contact_phone', '联系电话'],
  ['credit_code', '统一社会信用代码'],
  ['warehouse_area', '仓库面积'],
  ['order_cutoff', '截单时间（HH:mm）'],
  ['ontime_tolerance', '准点容差（分钟）'],
  ['crate_deposit', '周转箱押金（元/个）'],
  ['cold_temp_min', '冷藏温度下限（℃）'],
  ['cold_temp_max', '冷藏温度上限（℃）'],
  ['frozen_temp_max', '冷冻温度上限（℃）'],
  ['cold_surcharge_refrigerated', '冷藏附加费率'],
  ['cold_surcharge_frozen', '冷冻附加费率'],
  ['freight_base_city', '城区线路基价（元）'],
  ['freight_base_county', '县域线路基价（元）'],
  ['freight_mileage_fee', '里程单价（元/km）'],
  ['freight_qty_fee', '件数费（元/件）'],
  ['backup_keep_days', '备份保留天数'],
  ['temp_layer_options', '温层字典（逗号分隔）'],
  ['sku_category_options', '商品分类字典（逗号分隔）'],
]
const PARAMETER_ORDER = new Map(PARAMETER_LABELS.map(([key], index) => [key, index]))
const PARAMETER_LABEL = new Map(PARAMETER_LABELS)

export const PARAMETER_GROUP = '系统参数'

export function parameterLabel(key) {
  return PARAMETER_LABEL.get(key) ?? key
}

// The rows of the parameter group, labelled keys first in their own order (the sort is stable).
export function parameterRows(configRows) {
  const rank = (key) => PARAMETER_ORDER.get(key) ?? PARAMETER_LABELS.length
  return configRows.filter((row) => row.group_name === PARAMETER_GROUP).sort((a, b) => rank(a.key) - rank(b.key))
}
