// The table columns and status lists of the waves page (see components/TableColumns.vue for the column members).
export const WAVE_STATUSES = ['待排车', '已排车', '已完成']

// The task states a filter offers; "拣货中" and "异常" are accepted values no operation stores yet.
export const TASK_STATUSES = ['待拣货', '拣货中', '待装车', '待发车', '配送中', '已完成', '异常']

export const SHIFTS = ['早班', '中班', '晚班']

// A load rate above this is worth a second look before the vehicle leaves.
export const HIGH_LOAD_RATE = 95

export const loadRateText = (rate) => `${rate ?? 0}%`

export const WAVE_COLUMNS = [
  { prop: 'wave_no', label: '波次号', minWidth: 136 },
  { prop: 'wave_date', label: '日期', width: 96 },
  { prop: 'shift', label: '班次', width: 64 },
  { prop: 'line_name', label: '线路', minWidth: 100 },
  { prop: 'temp_layer', label: '温层', width: 70, kind: 'layer' },
  { prop: 'order_count', label: '要货单', width: 70, align: 'right' },
  { prop: 'total_qty', label: '总件数', width: 70, align: 'right' },
  { prop: 'status', label: '状态', width: 84, kind: 'status' },
  { prop: 'plate', label: '车牌', minWidth: 96, text: (row) => row.plate || '-' },
]

export const TASK_COLUMNS = [
  { prop: 'task_no', label: '任务号', minWidth: 136 },
  { prop: 'task_date', label: '日期', width: 96 },
  { prop: 'line_name', label: '线路', minWidth: 96 },
  { prop: 'shift', label: '班次', width: 64 },
  { prop: 'temp_layer', label: '温层', width: 70, kind: 'layer' },
  { prop: 'plate', label: '车牌', minWidth: 96 },
  { prop: 'driver_name', label: '司机', width: 76 },
  { prop: 'qty', label: '件数', width: 64, align: 'right' },
  { label: '装载率', width: 80, align: 'right', slot: 'loadRate' },
  { prop: 'status', label: '状态', width: 84, kind: 'status' },
]
