// Form rules, placeholders and starting values of the field dialog, kept apart from its template.
const CHOOSE_TYPES = new Set(['select', 'date', 'datetime'])
const TYPE_OF_INPUT = new Set(['input', 'password', 'textarea'])

export function fieldType(field) {
  return field.type || 'input'
}

export function placeholderOf(field) {
  if (field.placeholder) return field.placeholder
  const type = fieldType(field)
  if (TYPE_OF_INPUT.has(type)) return `请输入${field.label}`
  if (CHOOSE_TYPES.has(type)) return `请选择${field.label}`
  return ''
}

export function rulesOf(fields) {
  const rules = {}
  for (const field of fields) {
    if (!field.required) continue
    const trigger = CHOOSE_TYPES.has(fieldType(field)) ? 'change' : 'blur'
    rules[field.prop] = [{ required: true, message: `请填写${field.label}`, trigger }]
  }
  return rules
}

export function initialForm(fields, model = {}) {
  const form = {}
  for (const field of fields) {
    const value = model?.[field.prop]
    if (value !== undefined && value !== null) form[field.prop] = value
    else form[field.prop] = fieldType(field) === 'number' ? undefined : ''
  }
  return form
}
