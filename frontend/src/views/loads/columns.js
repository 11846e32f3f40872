// The loading list's columns (see components/TableColumns.vue for the column members).
export const LOAD_COLUMNS = [
  { prop: 'task_no', label: '任务号', minWidth: 140 },
  { prop: 'task_date', label: '日期', width: 96 },
  { prop: 'line_name', label: '线路', minWidth: 84 },
  { prop: 'temp_layer', label: '温层', width: 66, kind: 'layer' },
  { prop: 'plate', label: '车牌', minWidth: 84 },
  { prop: 'driver_name', label: '司机', width: 64 },
  { prop: 'qty', label: '件数', width: 56, align: 'right' },
  { label: '装载率', width: 70, align: 'right', slot: 'loadRate' },
  { label: '复核', width: 76, align: 'center', slot: 'checked' },
  { label: '厢温', width: 60, align: 'right', slot: 'temp' },
  { prop: 'seal_no', label: '封签号', minWidth: 122, text: (row) => row.seal_no || '-' },
  { prop: 'status', label: '状态', width: 80, kind: 'status' },
]
