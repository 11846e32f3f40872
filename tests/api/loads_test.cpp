/*
 * Runs the loading endpoints through API calls: the piece count check, dispatch with its
 * temperature limits, the loading list and its export, and what a driver bound to a line may
 * touch. Tests insert tasks directly in the status they need, post to verify or dispatch, then
 * read task, load_record and sys_log to see what was written. Verify takes a task from 待装车 to 待发车
 * and creates its load record; dispatch needs both that status and that record before it moves the
 * task to 配送中. Tests that start at 待发车 therefore insert the record themselves.
 */
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "support/delivery_fixture.h"
#include "support/workbook.h"

namespace tv::test {
namespace {

using LoadsTest = DeliveryTest;

json taskRow(int64_t taskId) { return rows("SELECT * FROM task WHERE id=?", {taskId})[0]; }
// Returns every record of the task and not just the newest, so callers can tell from the size that
// a refused or repeated check added no row.
json loadRecords(int64_t taskId) { return rows("SELECT * FROM load_record WHERE task_id=? ORDER BY id", {taskId}); }

TEST_F(LoadsTest, TheLoadCheckCountsEveryPieceOfTheTask) {
  const DeliveryTask t = insertTask({.status = "待装车"});  // 160 pieces
  struct Case {
    std::string body;
    std::string message;
  };
  // 159 and 161 sit one either side of the task's 160 pieces. 0 and -160 get the "fill in" message
  // and not the mismatch one, so they are sorted out before the comparison. Bodies are raw text so
  // that the quoted number goes out exactly as written.
  const Case refused[] = {
      {R"({"qty":159})", "复核数量与任务件数不一致（任务 160 件）"},
      {R"({"qty":161})", "复核数量与任务件数不一致（任务 160 件）"},
      {R"({"qty":0})", "请填写复核数量"},
      {R"({"qty":-160})", "请填写复核数量"},
      {R"({"qty":4294967456})", "提交的数据格式不正确"},  // 2^32 + 160 must not wrap to 160
      {R"({"qty":"160"})", "提交的数据格式不正确"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.body);
    Answer a = call("POST", taskPath(t.taskId, "verify"), c.body, admin);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body["message"], c.message);
  }
  // All the refused bodies went to the same task, so one look after the loop covers them all.
  EXPECT_TRUE(loadRecords(t.taskId).empty());
  EXPECT_EQ(taskRow(t.taskId)["status"], "待装车");

  Answer ok = post(taskPath(t.taskId, "verify"), {{"qty", 160}, {"remark", " 已点清 "}});
  ASSERT_EQ(ok.status, 200) << ok.raw.body;
  EXPECT_EQ(ok.body["data"]["message"], "装车复核完成，可以发车");
  json records = loadRecords(t.taskId);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["qty"], 160);
  EXPECT_EQ(records[0]["load_rate"], 42.5);
  EXPECT_EQ(records[0]["checker"], "系统管理员");  // the checking user when no name is given
  EXPECT_EQ(records[0]["status"], "待发车");
  EXPECT_EQ(records[0]["remark"], "已点清");
  EXPECT_EQ(records[0]["loaded_at"], "2026-12-21 10:00:00");
  // The check knows no temperature; dispatch fills temp_out later.
  EXPECT_TRUE(records[0]["temp_out"].is_null());
  EXPECT_EQ(taskRow(t.taskId)["status"], "待发车");
  EXPECT_EQ(scalar("SELECT after_val FROM sys_log WHERE action='装车复核' AND target=?", {t.taskNo}), "复核 160 件");

  // The first check moved the task on, so a repeat is refused with the same message as a task that
  // has not reached 待装车 yet.
  Answer again = post(taskPath(t.taskId, "verify"), {{"qty", 160}});
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.body["message"], "当前任务不在待装车状态");
  const DeliveryTask picking = insertTask({.status = "待拣货"});
  EXPECT_EQ(post(taskPath(picking.taskId, "verify"), {{"qty", 160}}).body["message"], "当前任务不在待装车状态");
  Answer missing = post(taskPath(999999, "verify"), {{"qty", 160}});
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body["message"], "配送任务不存在");
}

TEST_F(LoadsTest, DispatchKeepsColdChainGoodsWithinTheLimitsOfTheSettings) {
  struct Case {
    std::string layer;
    std::optional<json> temp;  // nullopt: not sent
    std::vector<std::pair<std::string, std::string>> settings;
    std::string refusal;  // empty: dispatched
  };
  // The limits are inclusive: 0.0, 4.0 and -18.0 pass, while -0.5, 4.1 and -17.5 do not. Padding
  // in a setting is ignored: with " 2 " as minimum, 1 is refused, though it would pass at 0.
  // Unusable settings fall back to the default: "nan" still refuses 4.1 and accepts 4.0, a pair
  // that is needed because comparisons with NaN are false and could let everything or nothing
  // through. With "abc", -17.0 is measured against -18 and refused.
  const Case cases[] = {
      {"冷藏", 4.0, {}, ""},
      {"冷藏", 0.0, {}, ""},
      {"冷藏", 4.1, {}, "冷藏车厢温 4.1℃ 不符合 0~4℃ 标准，禁止发车"},
      {"冷藏", -0.5, {}, "冷藏车厢温 -0.5℃ 不符合 0~4℃ 标准，禁止发车"},
      {"冷冻", -18.0, {}, ""},
      {"冷冻", -17.5, {}, "冷冻车厢温 -17.5℃ 未达到 ≤-18℃ 标准，禁止发车"},
      {"冷藏", std::nullopt, {}, "请填写发车厢温"},
      {"冷冻", json(nullptr), {}, "请填写发车厢温"},
      {"常温", std::nullopt, {}, ""},
      {"常温", 35, {}, ""},
      {"冷藏", 5, {{"cold_temp_max", "6"}}, ""},
      {"冷藏", 3.5, {{"cold_temp_max", "3"}}, "冷藏车厢温 3.5℃ 不符合 0~4℃ 标准，禁止发车"},
      {"冷藏", 1, {{"cold_temp_min", " 2 "}}, "冷藏车厢温 1.0℃ 不符合 0~4℃ 标准，禁止发车"},
      {"冷藏", 4.1, {{"cold_temp_max", "nan"}}, "冷藏车厢温 4.1℃ 不符合 0~4℃ 标准，禁止发车"},
      {"冷藏", 4.0, {{"cold_temp_max", "nan"}}, ""},
      {"冷冻", -17.0, {{"frozen_temp_max", "-16"}}, ""},
      {"冷冻", -17.0, {{"frozen_temp_max", "abc"}}, "冷冻车厢温 -17.0℃ 未达到 ≤-18℃ 标准，禁止发车"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layer + " " + (c.temp ? c.temp->dump() : "absent"));
    // Settings outlast a case, so the defaults go back first and the case's own values after them;
    // otherwise the " 2 " minimum would still apply to the cases that follow.
    setConfig("cold_temp_min", "0");
    setConfig("cold_temp_max", "4");
    setConfig("frozen_temp_max", "-18");
    for (const auto& [key, value] : c.settings) setConfig(key, value);
    const DeliveryTask t = insertTask({.layer = c.layer, .status = "待发车"});
    // The task skips verify, so without this record dispatch would stop at the missing load check
    // and never reach the temperature.
    const int64_t record = insertLoadRecord(t.taskId, t.qty);
    json body = {{"seal_no", " SEAL-7 "}, {"remark", " 准时出发 "}};
    if (c.temp) body["temp_out"] = *c.temp;

    Answer a = post(taskPath(t.taskId, "dispatch"), body);
    // Both rows are read before the branch, because a refusal has to leave the task and its load
    // record alike untouched.
    json load = rows("SELECT * FROM load_record WHERE id=?", {record})[0];
    json task = taskRow(t.taskId);
    if (!c.refusal.empty()) {
      EXPECT_EQ(a.status, 400);
      EXPECT_EQ(a.body["message"], c.refusal);
      EXPECT_EQ(task["status"], "待发车");
      EXPECT_EQ(task["dispatch_at"], "");
      EXPECT_EQ(load["status"], "待发车");
      continue;
    }
    ASSERT_EQ(a.status, 200) << a.raw.body;
    EXPECT_EQ(a.body["data"]["message"], "发车成功");
    EXPECT_EQ(task["status"], "配送中");
    EXPECT_EQ(task["dispatch_at"], "2026-12-21 10:00:00");
    EXPECT_EQ(load["status"], "已发车");
    // An ambient load sent without a temperature is stored as 0.0, not as null.
    EXPECT_DOUBLE_EQ(load["temp_out"].get<double>(), c.temp ? c.temp->get<double>() : 0.0);
    EXPECT_EQ(load["seal_no"], "SEAL-7");
    EXPECT_EQ(load["remark"], "准时出发");
    EXPECT_EQ(load["dispatched_at"], task["dispatch_at"]);
  }
  // The oldest entry belongs to the first case, hence 4.0. The log keeps the seal number with its
  // blanks, while load_record holds it trimmed.
  EXPECT_EQ(scalar("SELECT after_val FROM sys_log WHERE module='装车发车' AND action='发车' ORDER BY id LIMIT 1"),
            "厢温 4.0℃，封签  SEAL-7 ");
}

TEST_F(LoadsTest, DispatchNeedsTheLoadCheck) {
  // The status alone would allow dispatch; only the load record is absent.
  const DeliveryTask unchecked = insertTask({.status = "待发车"});
  Answer a = post(taskPath(unchecked.taskId, "dispatch"), {{"temp_out", 20}});
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.body["message"], "请先完成装车复核");
  EXPECT_EQ(taskRow(unchecked.taskId)["status"], "待发车");

  const DeliveryTask loading = insertTask({.status = "待装车"});
  EXPECT_EQ(post(taskPath(loading.taskId, "dispatch"), {{"temp_out", 20}}).body["message"], "当前任务不在待发车状态");
  // With the record in place, the quoted number is the only thing left to refuse.
  insertLoadRecord(unchecked.taskId, unchecked.qty);
  EXPECT_EQ(call("POST", taskPath(unchecked.taskId, "dispatch"), R"({"temp_out":"20"})", admin).body["message"],
            "提交的数据格式不正确");
}

TEST_F(LoadsTest, TheLoadingListShowsTasksFromLoadingOnWithinTheDriversLine) {
  const DeliveryTask picking = insertTask({.status = "待拣货"});
  const DeliveryTask loading = insertTask({.status = "待装车"});
  const DeliveryTask away = insertTask({.status = "配送中", .taskDate = "2026-12-20"});
  const DeliveryTask otherLine = insertTask({.status = "待发车", .lineId = 2, .stores = {{3, 10}, {4, 20}}});
  const std::string now = db::Now();
  // 3.456 has more decimals than the export shows, so the rounding to "3.5" can be seen below.
  ASSERT_TRUE(
      db::Exec("INSERT INTO load_record(task_id,qty,temp_out,seal_no,checker,status,dispatched_at) "
               "VALUES(?,160,3.456,'S-9','复核员','已发车',?)",
               {away.taskId, now}));
  ASSERT_TRUE(
      db::Exec("INSERT INTO track(task_id,store_id,arrive_at,status) VALUES(?,1,?,'正常')", {away.taskId, now}));
  ASSERT_TRUE(db::Exec("INSERT INTO sign(sign_no,task_id,store_id) VALUES('TQS-1',?,1)", {away.taskId}));

  json list = get("/api/loads?keyword=TT-").body["data"];
  // The 待拣货 task is left out, and the others come in reverse order of insertion, whatever their
  // date.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["id"], otherLine.taskId);
  EXPECT_EQ(list[1]["id"], away.taskId);
  EXPECT_EQ(list[2]["id"], loading.taskId);
  EXPECT_EQ(list[1]["load_status"], "已发车");
  EXPECT_EQ(list[1]["seal_no"], "S-9");
  // Two orders against one track and one sign: a plain join would multiply the rows and count the
  // track twice.
  EXPECT_EQ(list[1]["order_count"], 2);
  EXPECT_EQ(list[1]["track_count"], 1);
  EXPECT_EQ(list[1]["sign_count"], 1);
  EXPECT_FALSE(list[1]["plate"].is_null());
  // A task that has not been checked has no load record, yet must stay in the list.
  EXPECT_TRUE(list[2]["load_id"].is_null());
  EXPECT_EQ(get("/api/loads?task_date=2026-12-20&keyword=TT-").body["data"].size(), 1u);
  EXPECT_EQ(get("/api/loads?line_id=2").body["data"].size(), 1u);
  // The keyword finds a task by its driver too, as it does by number and plate.
  ASSERT_TRUE(db::Exec("UPDATE task SET driver_id=2 WHERE id=?", {otherLine.taskId}));
  json byDriver = get("/api/loads?keyword=%E6%9E%97%E5%BF%97%E5%BC%BA").body["data"];  // "林志强", driver 2
  ASSERT_EQ(byDriver.size(), 1u);
  EXPECT_EQ(byDriver[0]["id"], otherLine.taskId);

  const std::string driver = loginAs("driver");
  for (const json& task : get("/api/loads", driver).body["data"]) EXPECT_EQ(task["line_id"], 1);

  Answer file = get("/api/loads/export", driver);
  ASSERT_EQ(file.status, 200) << file.raw.body;
  json book = inspectWorkbook(file.raw.body);
  json header = json::array();
  for (const json& cell : book["rows"][0]) header.push_back(cell["value"]);
  EXPECT_EQ(header, json::array({"任务单号", "日期", "线路", "车牌", "司机", "件数", "装载率%", "温层", "发车厢温",
                                 "封签号", "复核人", "发车时间", "状态"}));
  std::vector<std::string> exported;
  for (size_t i = 1; i < book["rows"].size(); ++i) {
    const json& row = book["rows"][i];
    exported.push_back(row[0]["value"]);
    // Cells 8 and 11 are 发车厢温 and 发车时间, counted from 0 in the header above.
    if (row[0]["value"] == away.taskNo) {
      EXPECT_EQ(row[8]["value"], "3.5");
      EXPECT_EQ(row[11]["value"], now);
    }
  }
  // Every status of the driver's line, none of the other line.
  EXPECT_NE(std::find(exported.begin(), exported.end(), picking.taskNo), exported.end());
  EXPECT_EQ(std::find(exported.begin(), exported.end(), otherLine.taskNo), exported.end());
}

TEST_F(LoadsTest, ADriverBoundToALineCannotMoveTheTasksOfAnother) {
  // Grants the permission for verify, so that the 404 below comes from the line and not from a
  // lacking right.
  grant("driver", {"load.verify"});
  const std::string driver = loginAs("driver");
  const DeliveryTask otherCheck = insertTask({.status = "待装车", .lineId = 2, .stores = {{3, 10}}});
  const DeliveryTask otherDispatch = insertTask({.status = "待发车", .lineId = 2, .stores = {{3, 10}}});
  insertLoadRecord(otherDispatch.taskId, otherDispatch.qty);
  for (auto [task, action] : {std::pair{otherCheck.taskId, "verify"}, std::pair{otherDispatch.taskId, "dispatch"}}) {
    // One body serves both actions: 10 matches the planned pieces for verify, and 20 is the
    // temperature for dispatch. The answer equals that for an unknown id.
    Answer a = post(taskPath(task, action), {{"qty", 10}, {"temp_out", 20}}, driver);
    EXPECT_EQ(a.status, 404) << action;
    EXPECT_EQ(a.body["message"], "配送任务不存在");
  }
  EXPECT_EQ(taskRow(otherCheck.taskId)["status"], "待装车");
  EXPECT_EQ(taskRow(otherDispatch.taskId)["status"], "待发车");

  // The same account succeeds on its own line. Verify has to come first, since it creates the
  // record dispatch needs.
  const DeliveryTask own = insertTask({.status = "待装车"});
  EXPECT_EQ(post(taskPath(own.taskId, "verify"), {{"qty", own.qty}}, driver).status, 200);
  EXPECT_EQ(post(taskPath(own.taskId, "dispatch"), {{"temp_out", 20}}, driver).status, 200);
}

TEST_F(LoadsTest, OfTwoSimultaneousChecksOrDispatchesExactlyOneSucceeds) {
  auto race = [&](int64_t taskId, const char* action, const json& body, const char* loserMessage) {
    Answer first, second;
    std::thread a([&] { first = post(taskPath(taskId, action), body); });
    std::thread b([&] { second = post(taskPath(taskId, action), body); });
    a.join();
    b.join();
    // Comparing the two booleans demands exactly one 200. A failed ASSERT leaves only this lambda,
    // not the test's loop.
    ASSERT_NE(first.status == 200, second.status == 200) << first.raw.body << second.raw.body;
    const Answer& loser = first.status == 200 ? second : first;
    EXPECT_EQ(loser.status, 400);
    EXPECT_EQ(loser.body["message"], loserMessage);
  };
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    const DeliveryTask t = insertTask({.status = "待装车"});
    race(t.taskId, "verify", {{"qty", t.qty}}, "当前任务不在待装车状态");
    EXPECT_EQ(loadRecords(t.taskId).size(), 1u);
    // Relies on the winner of the first race having moved the task to 待发车.
    race(t.taskId, "dispatch", {{"temp_out", 20}}, "当前任务不在待发车状态");
    EXPECT_EQ(taskRow(t.taskId)["status"], "配送中");
    // One entry for each action; the losers log nothing.
    EXPECT_EQ(scalar("SELECT COUNT(1) FROM sys_log WHERE target=? AND action IN ('装车复核','发车')", {t.taskNo}), 2);
  }
}

}  // namespace
}  // namespace tv::test
