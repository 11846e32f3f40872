/*
 * Checks the signing for delivered goods and the handling of the discrepancies it records.
 * insertTask() provides a task on the road with a wave of stores, sign() posts a sign-off for one
 * of them, and the tests then read the sign, diff, crate and task tables to see what was stored.
 * The last store to sign completes the task, so the number of stores given to insertTask() decides
 * whether a sign-off ends it. Refused, failed and simultaneous requests must leave the tables as
 * if they had not been sent.
 */
#include <gtest/gtest.h>

#include <thread>

#include "support/delivery_fixture.h"
#include "support/workbook.h"

namespace tv::test {
namespace {

class SignsTest : public DeliveryTest {
 protected:
  // Fields in extra are merged last, so they can add to the three basic ones or override them.
  static json signBody(int64_t task, int64_t store, int64_t recv, json extra = json::object()) {
    json body = {{"task_id", task}, {"store_id", store}, {"qty_recv", recv}};
    body.update(extra);
    return body;
  }
  Answer sign(const json& body, const std::string& token = "") { return post("/api/signs", body, token); }
  // Ordered by id, so index 0 is the first store that signed.
  static json signsOf(int64_t task) { return rows("SELECT * FROM sign WHERE task_id=? ORDER BY id", {task}); }
  static json taskStatus(int64_t task) { return scalar("SELECT status FROM task WHERE id=?", {task}); }
};

TEST_F(SignsTest, TheReceivedAndMissingPiecesMakeTheExpectedQuantity) {
  // An empty refusal means the sign-off must be accepted; status and diffs are read only in that
  // case.
  struct Case {
    std::string label;
    std::string body;  // "%T" is the task id
    std::string refusal;
    std::string status;
    json diffs;  // [type, qty] in order
  };
  // The pieces received, short, damaged and refused must add up to 100. The wrapping case sums to
  // 4294967396, which is 100 once cut to 32 bits, so the sum needs a wider type. The same number
  // as qty_recv must be refused on reading instead of being narrowed to 100. In the negative case
  // 101 - 1 is 100 too, so each quantity needs its own check besides the sum.
  const Case cases[] = {
      {"all received", R"({"qty_recv":100})", "", "正常签收", json::array()},
      {"short and refused", R"({"qty_recv":95,"short_qty":3,"reject_qty":2,"remark":" 外箱破损 "})", "", "存在差异",
       json::parse(R"([["少货",3],["拒收",2]])")},
      {"every kind", R"({"qty_recv":90,"short_qty":3,"damage_qty":5,"reject_qty":2})", "", "存在差异",
       json::parse(R"([["少货",3],["破损",5],["拒收",2]])")},
      {"too few", R"({"qty_recv":95})", "收货数量与差异数量之和必须等于应到数量 100 件"},
      {"too many", R"({"qty_recv":101})", "收货数量与差异数量之和必须等于应到数量 100 件"},
      {"a sum that wraps 32 bits", R"({"qty_recv":100,"short_qty":2147483647,"damage_qty":2147483647,"reject_qty":2})",
       "收货数量与差异数量之和必须等于应到数量 100 件"},
      {"beyond 32 bits", R"({"qty_recv":4294967396})", "提交的数据格式不正确"},
      {"negative", R"({"qty_recv":101,"short_qty":-1})", "数量不能为负数"},
      {"negative crates", R"({"qty_recv":100,"crate_returned":-1})", "数量不能为负数"},
      {"a fraction", R"({"qty_recv":99.5})", "提交的数据格式不正确"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new task for each case, because a store can sign only once per task.
    const DeliveryTask t = insertTask();  // store 1: 100 pieces of the layer, 7 of another
    json body = json::parse(c.body);
    body["task_id"] = t.taskId;
    body["store_id"] = 1;
    // None of the accepted cases lends or returns crates, so the table must stay the same whether
    // the sign-off is stored or refused.
    const json crates = rows("SELECT * FROM crate");
    Answer a = sign(body);
    EXPECT_EQ(rows("SELECT * FROM crate"), crates);
    if (!c.refusal.empty()) {
      EXPECT_EQ(a.status, 400);
      EXPECT_EQ(a.body["message"], c.refusal);
      EXPECT_TRUE(signsOf(t.taskId).empty());
      continue;
    }
    ASSERT_EQ(a.status, 200) << a.raw.body;
    EXPECT_EQ(a.body["data"]["message"], "签收登记成功");
    EXPECT_EQ(a.body["data"]["status"], c.status);
    EXPECT_EQ(a.body["data"]["warning"], "");
    json stored = signsOf(t.taskId);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["sign_no"], a.body["data"]["sign_no"]);
    EXPECT_TRUE(stored[0]["sign_no"].get<std::string>().starts_with("QS-20261221-"));
    EXPECT_EQ(stored[0]["qty_plan"], 100);
    EXPECT_EQ(stored[0]["status"], c.status);
    // No arrival was recorded for this store, so the pinned current time is used. The receiver was
    // not given either, and the name of the signed-in user takes its place.
    EXPECT_EQ(stored[0]["sign_at"], "2026-12-21 10:00:00");
    EXPECT_EQ(stored[0]["receiver"], "系统管理员");
    json diffs = json::array();
    // One row per kind of discrepancy with a quantity above zero, written in the order short,
    // damaged, refused.
    for (const json& d : rows("SELECT * FROM diff WHERE sign_id=? ORDER BY id", {stored[0]["id"].get<int64_t>()})) {
      diffs.push_back({d["type"], d["qty"]});
      EXPECT_EQ(d["reason"], stored[0]["remark"]);
      EXPECT_EQ(d["store_id"], 1);
      EXPECT_EQ(d["handle_status"], "待处理");
    }
    EXPECT_EQ(diffs, c.diffs);
    EXPECT_EQ(taskStatus(t.taskId), "配送中");  // store 2 has not signed
  }
  // The log has one entry per accepted sign-off; the oldest belongs to the first case.
  EXPECT_EQ(scalar("SELECT after_val FROM sys_log WHERE action='签收登记' ORDER BY id LIMIT 1"),
            "应收 100 件，实收 100 件，正常签收");
}

TEST_F(SignsTest, OnlyTheStoresOfTheWaveSignForATaskOnTheRoad) {
  const DeliveryTask t = insertTask();
  // Store 3's order reaches the wave on a layer it has no lines of.
  const int64_t order =
      insertRow("INSERT INTO order_h(order_no,store_id,order_date) VALUES('TMD-X',3,'2026-12-21')", {});
  insertRow("INSERT INTO order_d(order_id,sku_id,qty,temp_layer) VALUES(?,1,9,'冷藏')", {order});
  // The wave lists this order under the ambient layer, while its only line is chilled. Being
  // listed in the wave is therefore not enough: the store must have goods of the task's layer.
  insertRow("INSERT INTO wave_order(wave_id,order_id,temp_layer,qty) VALUES(?,?,'常温',9)", {t.waveId, order});
  // Has the same stores and quantities as the other task, so its status is the only reason for the
  // refusal.
  const DeliveryTask waiting = insertTask({.status = "待发车"});
  struct Case {
    json body;
    int status;
    std::string message;
  };
  // Store 4 has no order in the wave at all and gets the same message as store 3, whose goods are
  // of another layer.
  const Case cases[] = {
      {signBody(0, 1, 100), 400, "请选择配送任务和门店"},
      {signBody(t.taskId, 0, 100), 400, "请选择配送任务和门店"},
      {signBody(999999, 1, 100), 404, "配送任务不存在"},
      {signBody(waiting.taskId, 1, 100), 400, "任务尚未发车，无法签收"},
      {signBody(t.taskId, 3, 9), 400, "该门店不在本次配送任务范围内"},
      {signBody(t.taskId, 4, 9), 400, "该门店不在本次配送任务范围内"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.dump());
    Answer a = sign(c.body);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body["message"], c.message);
  }
  // Sent with call() because post() takes a json value and could not carry a body that does not
  // parse.
  EXPECT_EQ(call("POST", "/api/signs", "not json", admin).body["message"], "提交的数据格式不正确");
  EXPECT_EQ(scalar("SELECT COUNT(1) FROM sign WHERE task_id IN (?,?)", {t.taskId, waiting.taskId}), 0);

  ASSERT_EQ(sign(signBody(t.taskId, 1, 100)).status, 200);
  // The repeated request is otherwise valid, so only the earlier sign-off can be the reason to
  // refuse it.
  Answer twice = sign(signBody(t.taskId, 1, 100));
  EXPECT_EQ(twice.status, 400);
  EXPECT_EQ(twice.body["message"], "该门店本次任务已签收，请勿重复登记");
}

TEST_F(SignsTest, TheLastStoreOfTheWaveCompletesTheTask) {
  // Three stores instead of the usual two, so the task has to stay on the road after both the
  // first and the second sign-off.
  const DeliveryTask t = insertTask({.stores = {{1, 10}, {2, 20}, {5, 30}}});
  // Only a time is sent; the stored value gets the date in front. This arrival is what the first
  // sign-off must later show as its time.
  ASSERT_EQ(post("/api/tracks/punch", {{"task_id", t.taskId}, {"store_id", 1}, {"arrive_at", "08:47"}}).status, 200);

  ASSERT_EQ(sign(signBody(t.taskId, 1, 10, {{"receiver", " 李店长 "}})).status, 200);
  EXPECT_EQ(taskStatus(t.taskId), "配送中");
  ASSERT_EQ(sign(signBody(t.taskId, 2, 20)).status, 200);
  EXPECT_EQ(taskStatus(t.taskId), "配送中");
  ASSERT_EQ(sign(signBody(t.taskId, 5, 30)).status, 200);
  EXPECT_EQ(taskStatus(t.taskId), "已完成");

  json signs = signsOf(t.taskId);
  EXPECT_EQ(signs[0]["sign_at"], "2026-12-21 08:47:00");  // the arrival, not the registration
  EXPECT_EQ(signs[0]["receiver"], "李店长");
  EXPECT_EQ(signs[1]["sign_at"], "2026-12-21 10:00:00");
  // Store 2 never recorded an arrival, but the task is finished by now, so it is too late to do
  // so.
  EXPECT_EQ(post("/api/tracks/punch", {{"task_id", t.taskId}, {"store_id", 2}}).body["message"],
            "任务尚未发车或已结束，无法打卡");
}

TEST_F(SignsTest, AFailedCompletionLeavesNothingOfTheSignOff) {
  // With a single store, its sign-off is also the one that completes the task and so reaches the
  // trigger below.
  const DeliveryTask t = insertTask({.stores = {{1, 10}}});
  // Makes SQLite abort the change to the finished status, a failure partway through the work of
  // one sign-off.
  ASSERT_TRUE(
      db::ExecScript("CREATE TRIGGER refuse_completion BEFORE UPDATE OF status ON task WHEN NEW.status='已完成' "
                     "BEGIN SELECT RAISE(ABORT,'refused'); END;"));
  const json crates = rows("SELECT * FROM crate");
  // 8 received and 2 short make the expected 10. The request touches the sign, diff and crate
  // tables besides the task, so all four have to be rolled back together.
  Answer a = sign(signBody(t.taskId, 1, 8, {{"short_qty", 2}, {"crate_lent", 4}}));
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.body["message"], "签收登记失败");
  EXPECT_TRUE(signsOf(t.taskId).empty());
  // Looks for discrepancies whose sign-off is gone, which would remain if only the sign row had
  // been undone.
  EXPECT_EQ(scalar("SELECT COUNT(1) FROM diff WHERE sign_id NOT IN (SELECT id FROM sign)"), 0);
  EXPECT_EQ(rows("SELECT * FROM crate"), crates);
  EXPECT_EQ(taskStatus(t.taskId), "配送中");

  ASSERT_TRUE(db::ExecScript("DROP TRIGGER refuse_completion;"));
  // The same request goes through once the trigger is gone. A leftover of the failed attempt would
  // make it look like a second sign-off.
  ASSERT_EQ(sign(signBody(t.taskId, 1, 8, {{"short_qty", 2}, {"crate_lent", 4}})).status, 200);
  EXPECT_EQ(taskStatus(t.taskId), "已完成");
}

TEST_F(SignsTest, TheStoreAccountSignsForItsOwnStoreOnly) {
  EXPECT_EQ(scalar("SELECT permissions FROM sys_role WHERE code='store'"),
            R"(["dashboard.view","order.view","order.create","order.edit","order.delete","sku.view","task.view",)"
            R"("wave.view","track.view","sign.view","sign.create","crate.view","crate.return","freight.view"])");
  // The seeded store account is bound to store 1.
  const std::string store = loginAs("store");
  const DeliveryTask waiting = insertTask({.status = "待发车"});
  const DeliveryTask t = insertTask();

  // Store 2 is foreign to this account as well, but the status of the task is checked first and
  // decides the message.
  EXPECT_EQ(sign(signBody(waiting.taskId, 2, 60), store).body["message"], "任务尚未发车，无法签收");
  // A store outside the caller's scope gets the same answer as one outside the wave, so the reply
  // does not tell the two apart.
  Answer foreign = sign(signBody(t.taskId, 2, 60), store);
  EXPECT_EQ(foreign.status, 400);
  EXPECT_EQ(foreign.body["message"], "该门店不在本次配送任务范围内");
  EXPECT_TRUE(signsOf(t.taskId).empty());
  ASSERT_EQ(sign(signBody(t.taskId, 1, 99, {{"damage_qty", 1}}), store).status, 200);
  // Signed by the administrator, who is not bound to a store: 59 received and 1 refused make the
  // 60 expected there.
  ASSERT_EQ(sign(signBody(t.taskId, 2, 59, {{"reject_qty", 1}})).status, 200);

  for (const json& row : get("/api/signs", store).body["data"]) EXPECT_EQ(row["store_id"], 1);
  // Both sign-offs left a discrepancy, but the store account may see only its own damaged piece.
  json diffs = get("/api/signs/diffs", store).body["data"];
  ASSERT_EQ(diffs.size(), 1u);
  EXPECT_EQ(diffs[0]["type"], "破损");
  EXPECT_EQ(diffs[0]["task_no"], t.taskNo);
  EXPECT_EQ(get("/api/signs/diffs?store_id=2&handle_status=待处理").body["data"].size(), 1u);

  // Keyword, status and date narrow the list together. Store 2 signed last and comes first, so the
  // order is newest first.
  json found = get("/api/signs?keyword=" + t.taskNo + "&status=存在差异&date=2026-12-21").body["data"];
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]["store_id"], 2);
  EXPECT_EQ(found[0]["driver_name"], scalar("SELECT name FROM driver WHERE id=1"));
  EXPECT_EQ(get("/api/signs?store_id=1&keyword=" + t.taskNo).body["data"].size(), 1u);

  Answer file = get("/api/signs/export");
  ASSERT_EQ(file.status, 200) << file.raw.body;
  json book = inspectWorkbook(file.raw.body);
  json header = json::array();
  for (const json& cell : book["rows"][0]) header.push_back(cell["value"]);
  EXPECT_EQ(header, json::array({"签收单号", "任务单号", "签收时间", "门店编号", "门店", "应收", "实收", "少货", "破损",
                                 "拒收", "借箱", "还箱", "状态", "收货人", "备注"}));
  EXPECT_EQ(book["rows"][1][1]["value"], t.taskNo);
  // Row 1 is the newest sign-off, that of store 2, and column 9 holds its one refused piece.
  EXPECT_EQ(book["rows"][1][9]["value"], 1);
}

TEST_F(SignsTest, ADiscrepancyIsHandledOnceWithinTheCallersScope) {
  // The seeded store role has no right to handle discrepancies. It is granted before the login, so
  // the session starts with it.
  grant("store", {"diff.handle"});
  const std::string store = loginAs("store");
  const DeliveryTask t = insertTask();
  // 97 + 1 + 1 + 1 makes 100 and leaves three discrepancies for store 1. The next sign-off adds a
  // fourth for store 2, so ids[0] to ids[2] lie within the store account's scope and ids[3]
  // outside it.
  ASSERT_EQ(sign(signBody(t.taskId, 1, 97, {{"short_qty", 1}, {"damage_qty", 1}, {"reject_qty", 1}})).status, 200);
  ASSERT_EQ(sign(signBody(t.taskId, 2, 59, {{"short_qty", 1}})).status, 200);
  json ids = rows("SELECT id,store_id FROM diff ORDER BY id");
  const auto handle = [&](int64_t id, const json& body, const std::string& token = "") {
    return post("/api/signs/diffs/" + std::to_string(id) + "/handle", body, token);
  };

  struct Case {
    json body;
    std::string reason;
  };
  // The result and the trimmed remark are joined by one space to form the reason; if one of them
  // is missing, no stray space remains.
  const Case cases[] = {
      {{{"result", "补发"}}, "补发"},
      {{{"remark", " 门店同意核销 "}}, "门店同意核销"},
      {{{"result", "退款"}, {"remark", "已退 3 元"}}, "退款 已退 3 元"},
  };
  for (size_t i = 0; i < 3; ++i) {
    const int64_t id = ids[i]["id"];
    Answer a = handle(id, cases[i].body, store);
    ASSERT_EQ(a.status, 200) << a.raw.body;
    EXPECT_EQ(a.body["data"]["message"], "差异已处理");
    json d = rows("SELECT reason,handle_status FROM diff WHERE id=?", {id})[0];
    EXPECT_EQ(d["reason"], cases[i].reason);
    EXPECT_EQ(d["handle_status"], "已处理");
  }
  Answer again = handle(ids[0]["id"], {{"result", "折让"}});
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.body["message"], "该差异已处理");
  // The refused second attempt must not overwrite the reason stored by the first.
  EXPECT_EQ(scalar("SELECT reason FROM diff WHERE id=?", {ids[0]["id"].get<int64_t>()}), "补发");

  const int64_t otherStore = ids[3]["id"];
  ASSERT_EQ(ids[3]["store_id"], 2);
  // A discrepancy of another store and one that does not exist get the same 404, so the caller
  // cannot learn which ids are in use. The number is written as int64_t to give both pairs the
  // same type, which the braced list needs.
  for (auto [id, token] : {std::pair{otherStore, store}, std::pair{int64_t{999999}, admin}}) {
    Answer missing = handle(id, {{"result", "补发"}}, token);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body["message"], "差异记录不存在");
  }
  EXPECT_EQ(scalar("SELECT handle_status FROM diff WHERE id=?", {otherStore}), "待处理");
  // An array is valid JSON but not an object, so it is refused as badly formed before anything is
  // changed.
  EXPECT_EQ(call("POST", "/api/signs/diffs/" + std::to_string(otherStore) + "/handle", "[]", admin).body["message"],
            "提交的数据格式不正确");

  // Each thread writes to its own answer, and both are joined before either is read.
  Answer first, second;
  std::thread a([&] { first = handle(otherStore, {{"result", "补发"}}); });
  std::thread b([&] { second = handle(otherStore, {{"result", "退款"}}); });
  a.join();
  b.join();
  // Comparing the two results for inequality demands exactly one success; both succeeding or both
  // failing stops the test.
  ASSERT_NE(first.status == 200, second.status == 200) << first.raw.body << second.raw.body;
  EXPECT_EQ((first.status == 200 ? second : first).body["message"], "该差异已处理");
  // The log must hold one entry for this discrepancy, so the request that lost leaves no trace
  // there.
  EXPECT_EQ(scalar("SELECT COUNT(1) FROM sys_log WHERE action='差异处理' AND target=?", {std::to_string(otherStore)}),
            1);
}

TEST_F(SignsTest, OfTwoSimultaneousSignOffsOfOneStoreOneIsStored) {
  // One round might happen to run the two requests one after the other, so the race is tried
  // twenty times, each on a new task.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const DeliveryTask t = insertTask();
    Answer first, second;
    std::thread a([&] { first = sign(signBody(t.taskId, 1, 100, {{"crate_lent", 3}})); });
    std::thread b([&] { second = sign(signBody(t.taskId, 1, 100, {{"crate_lent", 3}})); });
    a.join();
    b.join();
    ASSERT_NE(first.status == 200, second.status == 200) << first.raw.body << second.raw.body;
    const Answer& loser = first.status == 200 ? second : first;
    // The loser must get the ordinary refusal for a repeated sign-off, not a server error from a
    // conflict in the database.
    EXPECT_EQ(loser.status, 400);
    EXPECT_EQ(loser.body["message"], "该门店本次任务已签收，请勿重复登记");
    EXPECT_EQ(signsOf(t.taskId).size(), 1u);
  }
  // Every stored sign-off lent its crates once on the month's one row.
  EXPECT_EQ(rows("SELECT lent FROM crate WHERE store_id=1 AND month='2026-12'"), json::parse(R"([{"lent":83}])"));
}

}  // namespace
}  // namespace tv::test
