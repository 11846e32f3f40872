#pragma once
// The compartment temperature rule of chilled and frozen goods, shared by
// dispatch (which refuses) and arrival punches (which warn).

#include <string_view>

namespace tv::domain {

inline constexpr std::string_view kAmbient = "常温";
inline constexpr std::string_view kChilled = "冷藏";
inline constexpr std::string_view kFrozen = "冷冻";

struct ColdLimits {
  double chilledMin = 0;
  double chilledMax = 4;
  double frozenMax = -18;
};

enum class ColdBreach { None, Chilled, Frozen };

// Every layer but ambient is cold chain and is measured.
inline bool isColdChain(std::string_view layer) { return layer != kAmbient; }

// The limits as set now; a setting that cannot be read keeps its default.
ColdLimits readColdLimits();

// Which limit `temp` breaks for goods of `layer`; the limits themselves pass.
ColdBreach coldBreach(std::string_view layer, double temp, const ColdLimits& limits);

}  // namespace tv::domain
