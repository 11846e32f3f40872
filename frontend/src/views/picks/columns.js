// The pick list's columns (see components/TableColumns.vue for the column members) and its status filter.
// "拣货中" is an accepted filter value that no operation stores yet; "缺品完成" is a pick confirmed with shortages.
export const PICK_STATUSES = ['待拣货', '拣货中', '缺品完成', '已完成']

export const PICK_COLUMNS = [
  { prop: 'pick_no', label: '拣货单号', minWidth: 142 },
  { prop: 'task_no', label: '配送任务', minWidth: 134 },
  { prop: 'task_date', label: '日期', width: 96 },
  { prop: 'line_name', label: '线路', minWidth: 82 },
  { prop: 'temp_layer', label: '温层', width: 64, kind: 'layer' },
  { label: '计划 / 已拣 / 缺品', width: 128, align: 'center', slot: 'figures' },
  { prop: 'picker_name', label: '拣货人', width: 60 },
  { prop: 'finished_at', label: '完成时间', width: 158 },
  // wide enough for the four characters of "缺品完成"
  { prop: 'status', label: '状态', width: 90, kind: 'status' },
]
