// The freight table's columns (see components/TableColumns.vue); "合计" is bold and sits between the groups.
const money = (prop, label) => ({ prop, label, kind: 'money', minWidth: 86 })

export const CHARGE_COLUMNS = [
  { prop: 'period', label: '期间', width: 76 },
  { prop: 'store_no', label: '门店编码', width: 84 },
  { prop: 'store_name', label: '门店', minWidth: 80 },
  money('base_fee', '线路基价'),
  money('mileage_fee', '里程费'),
  money('qty_fee', '件数费'),
  money('cold_fee', '冷链附加'),
  money('toll_fee', '过路费'),
]

export const PAID_COLUMNS = [
  money('paid_amount', '已回款'),
  { prop: 'status', label: '状态', width: 104, kind: 'status' },
]

export const STATUSES = ['待确认', '已对账', '差异待处理', '部分回款', '已回款']
