#pragma once
// The one way a delivery task changes status, shared by picking, loading,
// dispatch and sign-off.

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "database/database.h"
#include "server/context.h"

namespace tv::domain {

struct TaskMove {
  int64_t taskId = 0;
  std::initializer_list<std::string_view> from;  // the statuses the move starts from
  std::string_view to;
  bool stampDispatch = false;  // also sets dispatch_at to the same time
};

// Moves the task when it is in one of `from`. The status test belongs to the
// update itself, so of two simultaneous moves exactly one changes the row.
// Answers whether it moved; a failed write refuses with 500 `failMessage`.
Step<bool> moveTask(db::Tx& tx, const TaskMove& move, std::string_view failMessage);

}  // namespace tv::domain
