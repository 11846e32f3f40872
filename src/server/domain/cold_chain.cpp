/*
 * Reads the chilled and frozen temperature limits from the settings and tests a measured
 * temperature against them.
 */
#include "server/domain/cold_chain.h"

#include "server/helpers.h"

namespace tv::domain {

ColdLimits readColdLimits() {
  const ColdLimits fallback;
  return {cfgFloat("cold_temp_min", fallback.chilledMin), cfgFloat("cold_temp_max", fallback.chilledMax),
          cfgFloat("frozen_temp_max", fallback.frozenMax)};
}

ColdBreach coldBreach(std::string_view layer, double temp, const ColdLimits& limits) {
  // With the default range of 0 to 4, chilled goods pass at 4.0 and break at 4.1.
  if (layer == kChilled && (temp < limits.chilledMin || temp > limits.chilledMax)) return ColdBreach::Chilled;
  // Frozen goods have no lower limit: by default -18 passes and -17.5 breaks.
  if (layer == kFrozen && temp > limits.frozenMax) return ColdBreach::Frozen;
  return ColdBreach::None;
}

}  // namespace tv::domain
