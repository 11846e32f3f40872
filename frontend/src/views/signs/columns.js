// The table columns of the sign-off page's tabs (see components/TableColumns.vue for the column members).
const qty = (prop, label) => ({ prop, label, width: 52, align: 'right' })

export const TRACK_COLUMNS = [
  { prop: 'task_no', label: '任务号', minWidth: 140 },
  { prop: 'line_name', label: '线路', minWidth: 96 },
  { prop: 'store_name', label: '门店', minWidth: 90 },
  { label: '收货时段', width: 112, text: (row) => `${row.window_start ?? ''} - ${row.window_end ?? ''}` },
  { prop: 'arrive_at', label: '到店时间', width: 168 },
  { label: '离店时间', width: 168, text: (row) => row.leave_at || '-' },
  { label: '厢温', width: 72, align: 'right', text: (row) => (row.temp === null || row.temp === undefined ? '-' : `${row.temp}℃`) },
  { prop: 'status', label: '状态', width: 72, kind: 'status' },
  { prop: 'remark', label: '备注', minWidth: 100 },
]

export const SIGN_COLUMNS = [
  { prop: 'sign_no', label: '签收单号', minWidth: 146 },
  { prop: 'task_no', label: '任务号', minWidth: 136 },
  { prop: 'store_name', label: '门店', minWidth: 80 },
  qty('qty_plan', '应收'),
  qty('qty_recv', '实收'),
  qty('short_qty', '少货'),
  qty('damage_qty', '破损'),
  qty('reject_qty', '拒收'),
  qty('crate_lent', '借箱'),
  qty('crate_returned', '还箱'),
  { prop: 'status', label: '状态', width: 88, kind: 'status' },
  { prop: 'sign_at', label: '签收时间', width: 168 },
  { prop: 'receiver', label: '收货人', minWidth: 72 },
]

export const DIFF_COLUMNS = [
  { prop: 'sign_no', label: '签收单号', minWidth: 146 },
  { prop: 'task_no', label: '任务号', minWidth: 136 },
  { prop: 'store_name', label: '门店', minWidth: 80 },
  { prop: 'type', label: '差异类型', width: 80 },
  { prop: 'qty', label: '差异数量', width: 80, align: 'right' },
  { label: '原因 / 处理说明', minWidth: 140, text: (row) => row.reason || '-' },
  { prop: 'handle_status', label: '状态', width: 80, kind: 'status' },
  { prop: 'created_at', label: '登记时间', width: 168 },
]

// "差额" sits between these two groups: it needs its own colouring.
export const CRATE_COLUMNS_BEFORE = [
  { prop: 'month', label: '月份', width: 90 },
  { prop: 'store_no', label: '门店编码', width: 100 },
  { prop: 'store_name', label: '门店', minWidth: 110 },
  { prop: 'lent', label: '累计借出', width: 100, align: 'right' },
  { prop: 'returned', label: '累计归还', width: 100, align: 'right' },
]

export const CRATE_COLUMNS_AFTER = [
  { prop: 'deposit', label: '押金（元）', kind: 'money', width: 120 },
  { prop: 'status', label: '状态', width: 90, kind: 'status' },
]
