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

// The required rule, then the field's own `rules` (form rules, e.g. a pattern or a validator).
export function rulesOf(fields) {
  const rules = {}
  for (const field of fields) {
    const trigger = CHOOSE_TYPES.has(fieldType(field)) ? 'change' : 'blur'
    const list = [
      ...(field.required ? [{ required: true, message: `请填写${field.label}`, trigger }] : []),
      ...(field.rules ?? []).map((rule) => ({ trigger, ...rule })),
    ]
    if (list.length) rules[field.prop] = list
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

// A form dialog puts the cursor in its first field that can take input, once it has opened.
// Date fields are passed over: focusing one opens its calendar over the form.
export function focusFirstField(root) {
  const fields = root?.querySelectorAll('input:not([disabled]):not([readonly]):not([type="hidden"]), textarea:not([disabled])') ?? []
  ;[...fields].find((field) => !field.closest('.el-date-editor'))?.focus()
}

// Enter in a text or number box submits its dialog; selects and date pickers keep Enter for choosing,
// text areas for new lines.
export function isSubmitKey(event) {
  const target = event.target
  return target?.tagName === 'INPUT' && !target.closest('.el-select, .el-date-editor')
}
