// The table columns of the goods and stock tabs (see components/TableColumns.vue for the column members).
export const SKU_COLUMNS = [
  { prop: 'sku_no', label: '商品编码', width: 112 },
  { prop: 'name', label: '商品名称', minWidth: 130 },
  { prop: 'temp_layer', label: '温层', width: 70, kind: 'layer' },
  { prop: 'category', label: '分类', width: 80 },
  { prop: 'unit', label: '单位', width: 100 },
  { prop: 'price_deliver', label: '配送价', width: 88, kind: 'money' },
  { prop: 'price_retail', label: '零售价', width: 88, kind: 'money' },
  { prop: 'shelf_life_days', label: '保质期(天)', width: 80, align: 'right' },
  { prop: 'stock_qty', label: '库存', width: 70, align: 'right' },
  { prop: 'storage_temp', label: '存储温度', width: 80 },
  { prop: 'status', label: '状态', width: 70, kind: 'status' },
]

// Near expiry is the rule the server applies: seven days.
export const NEAR_EXPIRY_DAYS = 7

export const EXPIRY_TAGS = { 已过期: 'danger', 临期: 'warning' }

export const STOCK_COLUMNS = [
  { prop: 'sku_no', label: '商品编码', width: 100 },
  { prop: 'sku_name', label: '商品名称', minWidth: 150 },
  { prop: 'temp_layer', label: '温层', width: 70, kind: 'layer' },
  { prop: 'batch_no', label: '批次号', minWidth: 100, text: (row) => row.batch_no || '-' },
  { prop: 'qty', label: '库存数量', width: 72, align: 'right' },
  { prop: 'unit', label: '单位', width: 92 },
  { prop: 'expire_date', label: '到期日期', width: 96, text: (row) => row.expire_date || '-' },
  { label: '剩余天数', width: 72, align: 'right', slot: 'daysLeft' },
  { label: '效期状态', width: 76, slot: 'expiry' },
  { prop: 'price', label: '单价', width: 88, kind: 'money' },
  { prop: 'location', label: '库位', minWidth: 100, text: (row) => row.location || '-' },
]

export const CHECK_COLUMNS = [
  { prop: 'check_no', label: '盘点单号', width: 150 },
  { prop: 'sku_no', label: '商品编码', width: 112 },
  { prop: 'sku_name', label: '商品名称', minWidth: 130 },
  { prop: 'book_qty', label: '账面数量', width: 80, align: 'right' },
  { prop: 'actual_qty', label: '实盘数量', width: 80, align: 'right' },
  { label: '差异', width: 70, align: 'right', slot: 'diff' },
  { prop: 'reason', label: '差异原因', minWidth: 130 },
  { prop: 'operator', label: '盘点人', width: 90 },
  { prop: 'created_at', label: '盘点时间', width: 158 },
]
