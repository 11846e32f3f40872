/*
 * Posts arrival punches for delivery tasks and checks the JSON answer together with what is left
 * in track, sys_log and task. Tasks come from insertTask, and store, order and setting changes are
 * made straight in the database, so a case can reach states such as a deleted store. Expected
 * times lean on a fixture clock that reads 2026-12-21 10:00:00 until a test moves it. The last two
 * tests cover what bound accounts may punch and list, and two first punches racing for one record.
 */
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "support/delivery_fixture.h"
#include "support/workbook.h"

namespace tv::test {
namespace {

class TracksTest : public DeliveryTest {
 protected:
  // Sends just the three fields most tests need; temperature, leaving time and remark are left
  // out, so tests about those post their own body. A bound account is tried by passing its token
  // from loginAs.
  Answer punch(int64_t task, int64_t store, const std::string& arriveAt, const std::string& token = "") {
    return post("/api/tracks/punch", {{"task_id", task}, {"store_id", store}, {"arrive_at", arriveAt}}, token);
  }
  // Whole rows are returned, so two snapshots can be compared with ==, and id order makes index 0
  // the first record created for the task.
  static json tracks(int64_t task) { return rows("SELECT * FROM track WHERE task_id=? ORDER BY id", {task}); }
};

// The tolerance widens the window at both ends and the ends count as on time: 08:00-10:00 with 30
// minutes accepts 07:30:00 to 10:30:00, and one second outside either end changes the verdict.
TEST_F(TracksTest, PunctualityFollowsTheReceivingWindowAndTheTolerance) {
  const DeliveryTask t = insertTask();  // 2026-12-21; stores 1 and 2 receive 08:00-10:00
  // Without its leading zero the start of store 2 is unreadable, which is why both 00:01 and 23:59
  // are expected as 正常 there.
  ASSERT_TRUE(db::Exec("UPDATE store SET window_start='8:00' WHERE id=2"));
  struct Case {
    std::string tolerance;
    int64_t store;
    std::string arriveAt;
    std::string verdict;
  };
  // The odd tolerances pin down fallbacks. With "abc", 07:30 still passes, so the setting does not
  // drop to 0. With "30.5", 07:29 is 31 minutes ahead and stays early. The huge number must not
  // wrap round to something small or negative, since 00:00 is 480 minutes ahead and has to pass.
  const Case cases[] = {
      {"30", 1, "07:29", "早到"},
      {"30", 1, "07:30", "正常"},
      {"30", 1, "10:30", "正常"},
      {"30", 1, "10:31", "晚到"},
      {"30", 1, "2026-12-21 07:29:59", "早到"},
      {"30", 1, "2026-12-21 07:30:00", "正常"},
      {"30", 1, "2026-12-21 10:30:00", "正常"},
      {"30", 1, "2026-12-21 10:30:01", "晚到"},
      {"30", 1, "2026-12-22 09:00:00", "晚到"},
      {"0", 1, "07:59", "早到"},
      {"0", 1, "08:00", "正常"},
      {"0", 1, "2026-12-21 10:00:00", "正常"},
      {"0", 1, "2026-12-21 10:00:01", "晚到"},
      {"abc", 1, "07:30", "正常"},
      {"30.5", 1, "07:29", "早到"},
      {"99999999999999999", 1, "00:00", "正常"},
      {"30", 2, "00:01", "正常"},  // a window text that cannot be read judges nothing
      {"30", 2, "23:59", "正常"},
  };
  // Every case punches the same task, so from the second punch at a store onwards the existing
  // record is updated and its verdict must be worked out afresh.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tolerance + " " + c.arriveAt);
    setConfig("ontime_tolerance", c.tolerance);
    Answer a = punch(t.taskId, c.store, c.arriveAt);
    ASSERT_EQ(a.status, 200) << a.raw.body;
    EXPECT_EQ(a.body["data"]["status"], c.verdict);
    EXPECT_EQ(a.body["data"]["message"], "到店打卡成功");
    EXPECT_EQ(scalar("SELECT status FROM track WHERE task_id=? AND store_id=?", {t.taskId, c.store}), c.verdict);
  }

  // Punching again keeps the one record: the new values, the first creation time.
  db::SetClock([] { return localTime(2026, 12, 21, 10, 5); });
  // Moving the clock on by five minutes is what lets updated_at be told apart from created_at. The
  // padded texts show that remark is trimmed while leave_at is stored as sent.
  ASSERT_EQ(post("/api/tracks/punch", {{"task_id", t.taskId},
                                       {"store_id", 1},
                                       {"arrive_at", "09:00"},
                                       {"leave_at", " 09:20 "},
                                       {"temp", 3.5},
                                       {"remark", " 卸货 "}})
                .status,
            200);
  json stored = tracks(t.taskId);
  // One record for store 1 and one for store 2, however many punches the loop made.
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]["arrive_at"], "2026-12-21 09:00:00");
  EXPECT_EQ(stored[0]["leave_at"], " 09:20 ");
  EXPECT_EQ(stored[0]["temp"], 3.5);
  EXPECT_EQ(stored[0]["remark"], "卸货");
  EXPECT_EQ(stored[0]["created_at"], "2026-12-21 10:00:00");
  EXPECT_EQ(stored[0]["updated_at"], "2026-12-21 10:05:00");
  EXPECT_EQ(scalar("SELECT after_val FROM sys_log WHERE action='到店打卡' ORDER BY id DESC LIMIT 1"),
            t.taskNo + " 正常");
  // Both stores have been punched by now, and that alone must not close the task.
  EXPECT_EQ(scalar("SELECT status FROM task WHERE id=?", {t.taskId}), "配送中");
}

TEST_F(TracksTest, ArrivalTextsAreReadStrictlyWithoutCalendarNormalisation) {
  // The task date differs from the clock's day, so a stored date shows where it came from: 09:15
  // takes the task's 20th, a blank text takes the clock's 21st.
  const DeliveryTask t = insertTask({.taskDate = "2026-12-20"});
  struct Case {
    std::string sent;
    std::string stored;  // empty: refused
  };
  // Impossible dates are refused instead of rolled forward: 2025-02-29 must not turn into 1 March,
  // while the leap day of 2024 is accepted. Surrounding spaces spoil a time, yet a text of spaces
  // alone counts as not given.
  const Case cases[] = {
      {"09:15", "2026-12-20 09:15:00"},
      {"2026-12-19 08:47:00", "2026-12-19 08:47:00"},
      {"2024-02-29 09:00:00", "2024-02-29 09:00:00"},
      {"", "2026-12-21 10:00:00"},
      {"   ", "2026-12-21 10:00:00"},
      {" 09:15", ""},
      {"09:15 ", ""},
      {"9:15", ""},
      {"09:15:30", ""},
      {"24:00", ""},
      {"09:60", ""},
      {"2026-02-30 09:00:00", ""},
      {"2025-02-29 09:00:00", ""},
      {"2026-12-21 24:00:00", ""},
      {"2026-12-21 9:00:00", ""},
      {"2026-12-21T09:00:00", ""},
      {"2026-12-21 09:00", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.sent + "'");
    // The accepted cases come first, so each refusal is compared with an existing record and would
    // show if it overwrote anything.
    const json before = tracks(t.taskId);
    Answer a = punch(t.taskId, 1, c.sent);
    if (c.stored.empty()) {
      EXPECT_EQ(a.status, 400);
      EXPECT_EQ(a.body["message"], "到店时间格式不正确");
      EXPECT_EQ(tracks(t.taskId), before);
      continue;
    }
    ASSERT_EQ(a.status, 200) << a.raw.body;
    EXPECT_EQ(scalar("SELECT arrive_at FROM track WHERE task_id=?", {t.taskId}), c.stored);
  }
}

TEST_F(TracksTest, ColdChainPunchesWarnWithoutStopping) {
  struct Case {
    std::string layer;
    // No value means the field is left out of the request, which differs from sending 0.
    std::optional<double> temp;
    std::string warning;
    std::string coldMax = "4";
  };
  const std::string chilled = "到店厢温超出冷藏 0~4℃ 标准，请及时处理";
  const std::string frozen = "到店厢温未达到冷冻 ≤-18℃ 标准，请及时处理";
  // The limits themselves pass: 0.0 and 4.0 for 冷藏, -18.0 for 冷冻. The last two rows move the upper
  // chilled limit, so 5.0 is fine under 6 and 3.5 warns under 3.
  const Case cases[] = {
      {"冷藏", 4.5, chilled},  {"冷藏", 4.0, ""},           {"冷藏", -0.5, chilled},        {"冷藏", 0.0, ""},
      {"冷冻", -17.5, frozen}, {"冷冻", -18.0, ""},         {"冷冻", std::nullopt, frozen}, {"常温", 30.0, ""},
      {"冷藏", 5.0, "", "6"},  {"冷藏", 3.5, chilled, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layer + " " + (c.temp ? std::to_string(*c.temp) : "absent"));
    setConfig("cold_temp_max", c.coldMax);
    // A new task per case leaves a single track row to read back, so the temperature query cannot
    // pick up an earlier case.
    const DeliveryTask t = insertTask({.layer = c.layer});
    json body = {{"task_id", t.taskId}, {"store_id", 2}, {"arrive_at", "09:00"}};
    if (c.temp) body["temp"] = *c.temp;
    Answer a = post("/api/tracks/punch", body);
    ASSERT_EQ(a.status, 200) << a.raw.body;
    EXPECT_EQ(a.body["data"]["warning"], c.warning);
    // A missing temperature is stored as 0, which is also why the 冷冻 case without one warns: 0 is
    // above -18.
    EXPECT_DOUBLE_EQ(scalar("SELECT temp FROM track WHERE task_id=?", {t.taskId}).get<double>(), c.temp.value_or(0));
  }
}

TEST_F(TracksTest, APunchNeedsATaskOnTheRoadAndAStoreOfItsWave) {
  // Store 5 belongs to the wave and is deleted afterwards, so it must get 门店不存在, while store 3 was
  // never in the wave and gets the out-of-range message.
  const DeliveryTask t = insertTask({.stores = {{1, 10}, {5, 10}}});
  const DeliveryTask waiting = insertTask({.status = "待发车"});
  const DeliveryTask done = insertTask({.status = "已完成"});
  ASSERT_TRUE(db::Exec("UPDATE store SET is_deleted=1 WHERE id=5"));
  struct Case {
    // Kept as raw text so that bodies of the wrong shape or type can be sent beside well-formed
    // ones.
    std::string body;
    int status;
    std::string message;
  };
  const auto body = [](int64_t task, int64_t store) {
    return json{{"task_id", task}, {"store_id", store}, {"arrive_at", "09:00"}}.dump();
  };
  const Case cases[] = {
      {"[]", 400, "提交的数据格式不正确"},
      {R"({"task_id":"1","store_id":1})", 400, "提交的数据格式不正确"},
      {body(t.taskId, 0), 400, "请选择配送任务和门店"},
      {body(0, 1), 400, "请选择配送任务和门店"},
      {body(999999, 1), 404, "配送任务不存在"},
      {body(waiting.taskId, 1), 400, "任务尚未发车或已结束，无法打卡"},
      {body(done.taskId, 1), 400, "任务尚未发车或已结束，无法打卡"},
      {body(t.taskId, 3), 400, "该门店不在本次配送任务范围内"},
      {body(t.taskId, 5), 400, "门店不存在"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Answer a = call("POST", "/api/tracks/punch", c.body, admin);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body["message"], c.message);
  }
  // Counts over all three tasks, so a refusal that still wrote a record would be caught.
  EXPECT_EQ(scalar("SELECT COUNT(1) FROM track WHERE task_id IN (?,?,?)", {t.taskId, waiting.taskId, done.taskId}), 0);
}

TEST_F(TracksTest, BoundAccountsPunchAndSeeOnlyTheirLineOrStore) {
  // Only the store account is granted the right here; the driver's punch further down succeeds
  // without a grant in this test.
  grant("store", {"track.punch"});
  const std::string driver = loginAs("driver");
  const std::string store = loginAs("store");
  const DeliveryTask own = insertTask();
  const DeliveryTask other = insertTask({.lineId = 2, .stores = {{3, 10}}});

  // A task of another line is answered as if it did not exist, whereas a store account may reach
  // its own task and is refused only for the foreign store.
  Answer outside = punch(other.taskId, 3, "09:00", driver);
  EXPECT_EQ(outside.status, 404);
  EXPECT_EQ(outside.body["message"], "配送任务不存在");
  Answer foreign = punch(own.taskId, 2, "09:00", store);
  EXPECT_EQ(foreign.status, 400);
  EXPECT_EQ(foreign.body["message"], "该门店不在本次配送任务范围内");
  EXPECT_TRUE(tracks(other.taskId).empty());
  EXPECT_TRUE(tracks(own.taskId).empty());

  ASSERT_EQ(punch(own.taskId, 1, "09:00", store).status, 200);
  ASSERT_EQ(punch(own.taskId, 2, "07:00", driver).status, 200);
  ASSERT_EQ(punch(other.taskId, 3, "11:00").status, 200);

  for (const json& row : get("/api/tracks", store).body["data"]) EXPECT_EQ(row["store_id"], 1);
  for (const json& row : get("/api/tracks", driver).body["data"]) EXPECT_EQ(row["line_id"], 1);
  // Both filters apply together and leave the driver's 07:00 punch, an hour ahead of the 08:00
  // start.
  json mine = get("/api/tracks?store_id=2&status=早到").body["data"];
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0]["task_no"], own.taskNo);
  EXPECT_EQ(mine[0]["window_start"], "08:00");
  EXPECT_EQ(get("/api/tracks?line_id=2").body["data"].size(), 1u);

  Answer file = get("/api/tracks/export", store);
  ASSERT_EQ(file.status, 200) << file.raw.body;
  json book = inspectWorkbook(file.raw.body);
  json header = json::array();
  for (const json& cell : book["rows"][0]) header.push_back(cell["value"]);
  EXPECT_EQ(header, json::array({"任务单号", "日期", "门店编号", "门店", "收货时段", "到店时间", "离店时间", "厢温",
                                 "准点状态", "备注"}));
  ASSERT_GE(book["rows"].size(), 2u);
  const json& first = book["rows"][1];  // newest first: the store's punch of today
  EXPECT_EQ(first[0]["value"], own.taskNo);
  EXPECT_EQ(first[4]["value"], "08:00-10:00");
  // The punch carried no temperature, and the sheet shows the stored 0, not an empty cell.
  EXPECT_EQ(first[7]["value"], 0);
  for (size_t i = 1; i < book["rows"].size(); ++i) EXPECT_EQ(book["rows"][i][3]["value"], "城东店");
}

TEST_F(TracksTest, TwoSimultaneousFirstPunchesLeaveOneRecord) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // A new task each round makes both punches first ones; on a reused task they would only update
    // a record.
    const DeliveryTask t = insertTask();
    Answer first, second;
    // Each thread writes its own Answer and both are joined before reading, so the test adds no
    // race of its own. Which arrival time wins is left open.
    std::thread a([&] { first = punch(t.taskId, 1, "08:10"); });
    std::thread b([&] { second = punch(t.taskId, 1, "08:20"); });
    a.join();
    b.join();
    EXPECT_EQ(first.status, 200) << first.raw.body;
    EXPECT_EQ(second.status, 200) << second.raw.body;
    EXPECT_EQ(tracks(t.taskId).size(), 1u);
  }
}

}  // namespace
}  // namespace tv::test
