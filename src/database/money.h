#pragma once
#include <cmath>
#include <cstdint>

namespace tv {
// Money to the cent: halves away from zero, on the binary double (x × 100 rounded, ÷ 100).
inline double roundMoney(double value) { return std::round(value * 100) / 100; }
// `count` of `whole` in percent, to two decimals like money; 0 for an empty whole.
inline double ratePercent(int64_t whole, int64_t count) {
  return whole == 0 ? 0 : roundMoney(static_cast<double>(count) * 100 / static_cast<double>(whole));
}
}  // namespace tv
