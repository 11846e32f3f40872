/*
 * Checks that a task changes status when its present status is among those named in the move, and
 * otherwise reports false and stays as it was.
 */
#include <gtest/gtest.h>

#include "server/domain/task_status.h"
#include "support/api_fixture.h"

namespace tv::test {
namespace {

class TaskStatusTest : public ApiTest {};

TEST_F(TaskStatusTest, MovesOnlyFromTheNamedStatuses) {
  ASSERT_TRUE(db::Exec("INSERT INTO task(task_no,wave_id,line_id,task_date,status) VALUES('T-X',1,1,'2026-12-01','待发车')"));
  const int64_t id = scalar("SELECT id FROM task WHERE task_no='T-X'").get<int64_t>();
  // Commits each move in its own transaction, so the queries that follow read stored state.
  auto move = [&](domain::TaskMove m) {
    auto tx = db::Begin();
    auto moved = domain::moveTask(*tx, m, "更新任务状态失败");
    EXPECT_TRUE(tx->Commit());
    return moved.value();
  };
  EXPECT_FALSE(move({id, {"待拣货", "拣货中"}, "待装车"}));
  EXPECT_EQ(scalar("SELECT status FROM task WHERE id=?", {id}), "待发车");
  // The trailing true goes with a dispatch, after which dispatch_at must be filled.
  EXPECT_TRUE(move({id, {"待发车"}, "配送中", true}));
  EXPECT_EQ(scalar("SELECT status FROM task WHERE id=?", {id}), "配送中");
  EXPECT_NE(scalar("SELECT dispatch_at FROM task WHERE id=?", {id}), "");
  EXPECT_FALSE(move({id, {"待发车"}, "配送中", true}));  // the second of two dispatches changes nothing
}

}  // namespace
}  // namespace tv::test
