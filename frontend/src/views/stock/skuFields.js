// The SKU form of the goods page: its fields, a new SKU's starting values and the category list.
import { TEMP_LAYERS } from '../../utils.js'

const options = (texts) => texts.map((text) => ({ label: text, value: text }))

export const CATEGORIES = ['乳品', '饮料', '粮油', '冷冻食品', '日化', '生鲜']

// Loads are computed from the unit weight and volume, so the server takes neither at 0.
const aboveZero = (label) => ({
  validator: (rule, value, done) => (value > 0 ? done() : done(new Error(`${label}必须大于 0`))),
})

// A blank number is drawn only for a new SKU; an edit writes what it is given, so there it is required.
export function skuFields(editing) {
  return [
    { prop: 'sku_no', label: '商品编码', required: editing, placeholder: editing ? undefined : '留空则自动生成' },
    { prop: 'name', label: '商品名称', required: true },
    { prop: 'temp_layer', label: '温层', type: 'select', options: options(TEMP_LAYERS), required: true },
    { prop: 'category', label: '商品分类', type: 'select', options: options(CATEGORIES), required: true },
    { prop: 'unit', label: '单位', required: true, placeholder: '如 箱（12 瓶）' },
    { prop: 'storage_temp', label: '存储温度', placeholder: '如 0~4℃' },
    { prop: 'price_deliver', label: '配送价', type: 'number', min: 0, precision: 2, step: 0.1, required: true },
    { prop: 'price_retail', label: '零售价', type: 'number', min: 0, precision: 2, step: 0.1 },
    { prop: 'shelf_life_days', label: '保质期(天)', type: 'number', min: 0, precision: 0 },
    { prop: 'safety_stock', label: '安全库存', type: 'number', min: 0, precision: 0 },
    { prop: 'weight_kg', label: '单件重量(kg)', type: 'number', min: 0, precision: 2, step: 0.1, required: true, rules: [aboveZero('单件重量')] },
    { prop: 'volume_m3', label: '单件体积(m³)', type: 'number', min: 0, precision: 3, step: 0.01, required: true, rules: [aboveZero('单件体积')] },
    { prop: 'status', label: '状态', type: 'select', options: options(['在售', '停售']), required: true },
  ]
}

// Weight and volume start empty: they must be filled in above 0.
export const NEW_SKU = {
  sku_no: '', status: '在售', temp_layer: '常温', price_deliver: 0, price_retail: 0, shelf_life_days: 0, safety_stock: 0,
}
