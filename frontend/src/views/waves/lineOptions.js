import { computed, reactive } from 'vue'

// The options of a line filter: the line register when the account reads it; otherwise (a warehouse
// account, for one) the lines its lists have shown so far, so the filter still offers them by name.
//   const lines = useLineOptions(() => lookups.lines)
//   usePagedList({ …, onLoaded: lines.remember })
//   <el-option v-for="line in lines.options" …>
export function useLineOptions(register) {
  const seen = reactive(new Map())
  const options = computed(() => {
    const known = register()
    if (known.length) return known.map((line) => ({ id: line.id, name: line.name }))
    return [...seen].map(([id, name]) => ({ id, name }))
  })
  function remember(rows) {
    for (const row of rows) if (row.line_id && row.line_name && !seen.has(row.line_id)) seen.set(row.line_id, row.line_name)
  }
  return reactive({ options, remember })
}
