#pragma once
// What the delivery handlers (loads, tracks, signs) share: the task a write
// names within the caller's data scope, the store account's own store, and the
// cold-chain limits as set.

#include <cstdint>
#include <optional>

#include "database/database.h"
#include "server/domain/cold_chain.h"
#include "server/http.h"

namespace tv {

// The live task on the writing transaction. A task outside the line a driver
// or picker is bound to is answered as missing, like the lists hide it.
db::Result<std::optional<db::Row>> findScopedTask(db::Tx& tx, const Request& req, int64_t taskId);

// A store account acts for its own store only; every other account for any.
bool storeInScope(const Request& req, int64_t storeId);

// The limits of the settings, read at the moment of use (before a transaction).
domain::ColdLimits readColdLimits();

}  // namespace tv
