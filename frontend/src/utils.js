const STATUS_TYPES = {
  success: ['已审核', '已完成', '正常', '在岗', '在售', '已发车', '启用', '已处理', '自营', '已回款', '已对账', '已完成配送'],
  warning: ['待审核', '待拣货', '待装车', '待发车', '待排车', '待处理', '差异待处理', '催还', '预警', '临近过期', '部分回款', '待对账', '存在差异', '在途', '缺品完成'],
  danger: ['已驳回', '已过期', '异常', '超期', '停用', '注销', '超温', '晚到', '缺货'],
  primary: ['配送中', '拣货中', '已排车', '已转波次'],
}
const STATUS_TYPE_OF = new Map(
  Object.entries(STATUS_TYPES).flatMap(([type, texts]) => texts.map((text) => [text, type])),
)

// Tag type for a status text, shared by the coloured tags of every page.
export function statusType(status) {
  return STATUS_TYPE_OF.get(status) ?? 'info'
}

export function layerType(layer) {
  if (layer === '冷冻') return 'primary'
  if (layer === '冷藏') return 'success'
  return 'info'
}

const pad = (n) => String(n).padStart(2, '0')

export function today(date = new Date()) {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`
}

export function thisMonth(date = new Date()) {
  return today(date).slice(0, 7)
}

export function money(value) {
  const n = Number(value)
  return value === '' || value === null || value === undefined || !Number.isFinite(n) ? '0.00' : n.toFixed(2)
}

// An amount in yuan as shown: ¥ and two decimals, the sign in front (-¥31.00).
export function yuan(value) {
  const text = money(value)
  return text.startsWith('-') ? `-¥${text.slice(1)}` : `¥${text}`
}

// Twelve digits of local time, for download file names: 202612210930.
export function timestamp(date = new Date()) {
  return `${today(date).replaceAll('-', '')}${pad(date.getHours())}${pad(date.getMinutes())}`
}

// The temperature layers every layer select offers.
export const TEMP_LAYERS = ['常温', '冷藏', '冷冻']
