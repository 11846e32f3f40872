#include "server/domain/cold_chain.h"

namespace tv::domain {

ColdBreach coldBreach(std::string_view layer, double temp, const ColdLimits& limits) {
  if (layer == kChilled && (temp < limits.chilledMin || temp > limits.chilledMax)) return ColdBreach::Chilled;
  if (layer == kFrozen && temp > limits.frozenMax) return ColdBreach::Frozen;
  return ColdBreach::None;
}

}  // namespace tv::domain
