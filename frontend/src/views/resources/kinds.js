// The four registers of the resources page: their endpoints, permissions, texts, dialog fields and searches.
const options = (...texts) => texts.map((text) => ({ label: text, value: text }))

const STATUS_NORMAL = options('正常', '停用')

// Arrival punctuality reads the window bounds as times of day; a start after the end is a night window.
const TIME_OF_DAY = /^([01]\d|2[0-3]):[0-5]\d$/
const timeOfDay = { pattern: TIME_OF_DAY, message: '收货时段格式不正确' }
const aboveZero = (label) => ({
  validator: (rule, value, done) => (value > 0 ? done() : done(new Error(`${label}必须大于 0`))),
})

function storeFields(lineOptions) {
  return [
    { prop: 'store_no', label: '门店编码', required: true },
    { prop: 'name', label: '门店名称', required: true },
    { prop: 'type', label: '门店类型', type: 'select', options: options('直营', '加盟', '联营'), required: true },
    { prop: 'line_id', label: '配送线路', type: 'select', options: lineOptions, required: true },
    { prop: 'window_start', label: '收货开始', required: true, placeholder: '如 08:00', rules: [timeOfDay] },
    { prop: 'window_end', label: '收货结束', required: true, placeholder: '如 10:00', rules: [timeOfDay] },
    { prop: 'cold_equipment', label: '冷链设备' },
    { prop: 'avg_qty', label: '日均要货量', type: 'number', min: 0, precision: 0 },
    { prop: 'contact', label: '联系人' },
    { prop: 'phone', label: '联系电话' },
    { prop: 'address', label: '门店地址', span: 24 },
    { prop: 'status', label: '状态', type: 'select', options: STATUS_NORMAL },
    { prop: 'remark', label: '备注', type: 'textarea', span: 24 },
  ]
}

function lineFields() {
  return [
    { prop: 'line_no', label: '线路编号', required: true },
    { prop: 'name', label: '线路名称', required: true },
    { prop: 'area_type', label: '区域类型', type: 'select', options: options('城区', '县域', '乡镇') },
    { prop: 'mileage', label: '线路里程(km)', type: 'number', min: 0, precision: 1, step: 0.1 },
    { prop: 'sequence', label: '排序', type: 'number', min: 0, precision: 0 },
    { prop: 'status', label: '状态', type: 'select', options: STATUS_NORMAL },
  ]
}

function vehicleFields() {
  return [
    { prop: 'plate', label: '车牌号', required: true },
    { prop: 'model', label: '车型', required: true },
    { prop: 'temp_layer', label: '温层', type: 'select', options: options('常温', '冷藏', '冷冻'), required: true },
    { prop: 'capacity_kg', label: '载重(kg)', type: 'number', min: 0, precision: 0, required: true, rules: [aboveZero('载重')] },
    { prop: 'volume_m3', label: '容积(m³)', type: 'number', min: 0, precision: 1, step: 0.1, required: true, rules: [aboveZero('容积')] },
    { prop: 'own_type', label: '归属类型', type: 'select', options: options('自有', '租赁', '外包') },
    { prop: 'purchase_date', label: '购置时间', placeholder: '如 2023-06' },
    { prop: 'mileage', label: '行驶里程(km)', type: 'number', min: 0, precision: 0 },
    { prop: 'next_service', label: '下次保养', type: 'date' },
    { prop: 'status', label: '状态', type: 'select', options: options('正常', '维修', '停用') },
  ]
}

function driverFields(lineOptions) {
  return [
    { prop: 'driver_no', label: '司机工号', required: true },
    { prop: 'name', label: '姓名', required: true },
    { prop: 'phone', label: '联系电话', required: true },
    { prop: 'licence_type', label: '驾照类型', type: 'select', options: options('A1', 'A2', 'B1', 'B2', 'C1') },
    { prop: 'licence_expire', label: '驾照到期', type: 'date' },
    { prop: 'line_id', label: '绑定线路', type: 'select', options: lineOptions },
    { prop: 'daily_wage', label: '日工资(元)', type: 'number', min: 0, precision: 2, step: 10 },
    { prop: 'status', label: '状态', type: 'select', options: options('在岗', '休假', '离职') },
  ]
}

// In tab order; the first one the user may view is the tab opened first.
export const KINDS = [
  {
    key: 'stores', tab: '门店档案', word: '门店', path: '/stores', view: 'store.view', edit: 'store.edit',
    exportName: '门店档案', search: '门店名称 / 编码', searchKeys: ['name', 'store_no'], nameKey: 'name',
    fields: storeFields,
    defaults: { type: '直营', status: '正常', window_start: '08:00', window_end: '10:00', avg_qty: 0 },
  },
  {
    key: 'lines', tab: '配送线路', word: '线路', path: '/lines', view: 'line.view', edit: 'line.edit',
    exportName: '', search: '线路名称 / 编号', searchKeys: ['name', 'line_no'], nameKey: 'name',
    fields: lineFields,
    defaults: { status: '正常', area_type: '城区', sequence: 1, mileage: 0 },
  },
  {
    key: 'vehicles', tab: '车辆档案', word: '车辆', path: '/vehicles', view: 'vehicle.view', edit: 'vehicle.edit',
    exportName: '车辆档案', search: '车牌 / 车型', searchKeys: ['plate', 'model'], nameKey: 'plate',
    fields: vehicleFields,
    // Capacity and volume start empty: they must be filled in above 0.
    defaults: { temp_layer: '常温', own_type: '自有', status: '正常', mileage: 0 },
  },
  {
    key: 'drivers', tab: '司机档案', word: '司机', path: '/drivers', view: 'driver.view', edit: 'driver.edit',
    exportName: '司机档案', search: '姓名 / 工号 / 电话', searchKeys: ['name', 'driver_no', 'phone'], nameKey: 'name',
    fields: driverFields,
    defaults: { status: '在岗', daily_wage: 0 },
  },
]

// Plain substring containment of the trimmed text in any of the keys; an empty text keeps every row.
export function matches(row, keys, text) {
  const needle = (text ?? '').trim()
  return !needle || keys.some((key) => String(row[key] ?? '').includes(needle))
}

// A line select left empty or cleared means "no line", which the server takes as 0; a driver on no line opens empty.
export function toBody(form) {
  return 'line_id' in form && !form.line_id ? { ...form, line_id: 0 } : form
}

export function toModel(row) {
  return 'line_id' in row && !row.line_id ? { ...row, line_id: '' } : row
}

export function deleteText(kind, row) {
  return `确定删除${kind.word}「${row[kind.nameKey]}」吗？删除后不可恢复。`
}
