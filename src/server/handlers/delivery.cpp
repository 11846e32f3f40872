/*
 * Narrows delivery writes to what the caller's account covers, and reads the cold-chain limits
 * with the domain type's own defaults as fallbacks.
 */
#include "server/handlers/delivery.h"

#include "server/helpers.h"

namespace tv {

// A failed query is the outer result's error; an empty optional means no live task matched within
// scope.
db::Result<std::optional<db::Row>> findScopedTask(db::Tx& tx, const Request& req, int64_t taskId) {
  Conditions where;
  where.add("k.id=?", {taskId}).add("k.is_deleted=0");
  applyScope(req, where, "k.line_id", "");
  return tx.QueryOne("SELECT k.* FROM task k WHERE " + where.sql(), where.args());
}

bool storeInScope(const Request& req, int64_t storeId) {
  const User* user = req.user.get();
  return user == nullptr || user->roleCode != "store" || user->storeId <= 0 || user->storeId == storeId;
}

domain::ColdLimits readColdLimits() {
  const domain::ColdLimits fallback;
  return {cfgFloat("cold_temp_min", fallback.chilledMin), cfgFloat("cold_temp_max", fallback.chilledMax),
          cfgFloat("frozen_temp_max", fallback.frozenMax)};
}

}  // namespace tv
