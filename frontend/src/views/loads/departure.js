// What the dispatch dialog knows of a layer before it sends anything: the standard it shows, the
// temperature it starts from and the fixed limits it checks (the server checks its own settings again).
export function layerStandard(layer) {
  if (layer === '冷藏') return '0 ~ 4℃'
  if (layer === '冷冻') return '≤ -18℃'
  return '常温配送'
}

export function startTemperature(layer) {
  if (layer === '冷藏') return 3
  if (layer === '冷冻') return -20
  return 25
}

// The refusal of a compartment temperature, with the figure as entered; empty when it may leave.
export function temperatureRefusal(layer, temp) {
  if (layer === '冷藏' && (temp < 0 || temp > 4)) return `冷藏车厢温 ${temp}℃ 不符合 0~4℃ 标准，禁止发车`
  if (layer === '冷冻' && temp > -18) return `冷冻车厢温 ${temp}℃ 未达到 ≤-18℃ 标准，禁止发车`
  return ''
}

// A seal number to start from: "SEAL-" and the last eight digits of the clock in milliseconds.
export function proposedSeal(now = Date.now()) {
  return `SEAL-${String(now).slice(-8)}`
}
