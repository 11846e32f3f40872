#pragma once
#include <cmath>

namespace tv {
// Money to the cent: halves away from zero, on the binary double (x × 100 rounded, ÷ 100).
inline double roundMoney(double value) { return std::round(value * 100) / 100; }
}  // namespace tv
