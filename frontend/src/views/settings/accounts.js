// The account table's columns, the account dialog's fields and the form ↔ request conversions.
export const ADMIN_ACCOUNT = 'admin'
export const ADMIN_ROLE = 'admin'

export const ACCOUNT_COLUMNS = [
  { prop: 'username', label: '登录账号', width: 130 },
  { prop: 'real_name', label: '姓名', width: 110 },
  { prop: 'role_name', label: '角色', minWidth: 150 },
  { prop: 'line_name', label: '绑定线路', width: 130 },
  { prop: 'store_name', label: '绑定门店', width: 130 },
  { prop: 'status', label: '状态', width: 85, kind: 'status' },
  { prop: 'created_at', label: '创建时间', width: 160 },
]

const STATUSES = [{ label: '启用', value: '启用' }, { label: '停用', value: '停用' }]

// `editing`: the row being edited, or none for a new account. The built-in administrator keeps its
// role and its enabled status (the server refuses any other), so those two are not offered for it.
export function accountFields({ editing, roles, lines, stores }) {
  const fixed = editing?.username === ADMIN_ACCOUNT
  return [
    { prop: 'username', label: '登录账号', required: true, disabled: Boolean(editing) },
    { prop: 'real_name', label: '姓名', required: true },
    ...(editing ? [] : [{ prop: 'password', label: '初始密码', type: 'password', required: true, placeholder: '不少于 6 位' }]),
    { prop: 'role_code', label: '角色', type: 'select', required: true, disabled: fixed,
      options: roles.map((role) => ({ label: role.name, value: role.code })) },
    { prop: 'line_id', label: '绑定线路', type: 'select', options: lines.map((line) => ({ label: line.name, value: line.id })) },
    { prop: 'store_id', label: '绑定门店', type: 'select', options: stores.map((store) => ({ label: store.name, value: store.id })) },
    { prop: 'status', label: '状态', type: 'select', options: STATUSES, disabled: fixed },
  ]
}

// A binding of 0 is none: the select opens empty, and an empty or cleared select is sent as 0.
export function accountModel(row) {
  if (!row) return { status: '启用', role_code: 'dispatcher', line_id: '', store_id: '' }
  return { ...row, line_id: row.line_id || '', store_id: row.store_id || '' }
}

export function accountBody(form) {
  return { ...form, line_id: form.line_id || 0, store_id: form.store_id || 0 }
}

// In-page filtering of the loaded accounts: the trimmed text in the username or real name, and the role.
export function accountMatches(row, text, roleCode) {
  const needle = (text ?? '').trim()
  const textOk = !needle || [row.username, row.real_name].some((value) => String(value ?? '').includes(needle))
  return textOk && (!roleCode || row.role_code === roleCode)
}
