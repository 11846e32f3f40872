/*
 * Changes a task's status with one conditional UPDATE whose text grows with the starting statuses.
 */
#include "server/domain/task_status.h"

#include <string>

namespace tv::domain {

Step<bool> moveTask(db::Tx& tx, const TaskMove& move, std::string_view failMessage) {
  std::string sql = "UPDATE task SET status=?,updated_at=?";
  const std::string now = db::Now();
  db::Args args{move.to, now};
  if (move.stampDispatch) {
    sql += ",dispatch_at=?";
    args.emplace_back(now);
  }
  // Arguments bind by position, so they are appended as the marks appear: status, updated_at,
  // optional dispatch_at, id, then the starting statuses.
  args.emplace_back(move.taskId);
  std::string marks;
  for (std::string_view status : move.from) {
    marks += marks.empty() ? "?" : ",?";
    args.emplace_back(status);
  }
  sql += " WHERE id=? AND is_deleted=0 AND status IN (" + marks + ")";
  auto done = tx.Exec(sql, args);
  if (!done) return refuse(500, failMessage);
  // An unchanged row is the answer false, not a refusal.
  return done->changes > 0;
}

}  // namespace tv::domain
