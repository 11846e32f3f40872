/*
 * Follows the monthly crate ledger of a store as returns and delivery sign-offs change it. A
 * return raises the returned count, a sign-off can raise either count, and both work out the
 * difference and the status again. In these tests a difference of 5 is still normal and 6 calls
 * for a reminder. The ledger is read from the table and compared as whole rows in id order, while
 * the list and export routes are checked for what a store account may see.
 */
#include <gtest/gtest.h>

#include <thread>

#include "support/delivery_fixture.h"
#include "support/workbook.h"

namespace tv::test {
namespace {

class CratesTest : public DeliveryTest {
 protected:
  Answer giveBack(int64_t store, int64_t qty, const std::string& month, const std::string& token = "") {
    return post("/api/crates/return", {{"store_id", store}, {"qty", qty}, {"month", month}}, token);
  }
  // Ordered by id, so the newest row of the month comes last.
  static json ledger(int64_t store, const std::string& month) {
    return rows("SELECT lent,returned,diff,deposit,status FROM crate WHERE store_id=? AND month=? ORDER BY id",
                {store, month});
  }
  // Derives the difference from the two counts, so every comparison also checks that the stored
  // one agrees. It may be negative: 0 lent and 4 returned gives -4.
  static json row(int64_t lent, int64_t returned, double deposit, const std::string& status) {
    return {
        {"lent", lent}, {"returned", returned}, {"diff", lent - returned}, {"deposit", deposit}, {"status", status}};
  }
};

TEST_F(CratesTest, AReturnAddsToTheNewestRowOfItsMonth) {
  // Two rows for the same store and month: the older one with 99 lent must stay untouched.
  insertRow("INSERT INTO crate(store_id,month,lent,returned,diff,deposit,status) VALUES(2,'2026-11',99,0,99,0,'催还')",
            {});
  insertRow(
      "INSERT INTO crate(store_id,month,lent,returned,diff,deposit,status) VALUES(2,'2026-11',20,12,8,400,'催还')", {});
  // 12 + 3 = 15 returned of 20 lent leaves 5, which turns the status from reminder to normal. The
  // deposit stays at 400.
  ASSERT_EQ(giveBack(2, 3, "2026-11").status, 200);
  EXPECT_EQ(ledger(2, "2026-11"), json::array({row(99, 0, 0, "催还"), row(20, 15, 400, "正常")}));
  EXPECT_EQ(scalar("SELECT after_val FROM sys_log WHERE action='归还登记' AND target='2'"), "归还 3 个");

  // Store 3 has no row for this month, so the return creates one with nothing lent.
  Answer created = giveBack(3, 4, "2026-10");
  ASSERT_EQ(created.status, 200);
  EXPECT_EQ(created.body["data"]["message"], "周转箱归还已登记");
  EXPECT_EQ(ledger(3, "2026-10"), json::array({row(0, 4, 0, "正常")}));

  const json current = ledger(4, "2026-12")[0];  // demonstration row of this month
  // An empty month stands for the current one.
  ASSERT_EQ(giveBack(4, 2, "").status, 200);
  EXPECT_EQ(ledger(4, "2026-12")[0]["returned"], current["returned"].get<int64_t>() + 2);

  ASSERT_TRUE(db::Exec("UPDATE store SET is_deleted=1 WHERE id=9"));
  EXPECT_EQ(giveBack(9, 1, "2026-12").status, 200);  // a closed store's crates still come back

  struct Case {
    std::string body;
    std::string message;
  };
  // A month must be exactly four digits, a dash and 01 to 12, with no spaces trimmed. The quantity
  // 4294967297 is 2^32 + 1 and would become 1 if cut to 32 bits, so it has to be refused before
  // any narrowing.
  const Case refused[] = {
      {R"({"store_id":1,"qty":0})", "请选择门店并填写归还数量"},
      {R"({"store_id":0,"qty":3})", "请选择门店并填写归还数量"},
      {R"({"store_id":1,"qty":4294967297})", "提交的数据格式不正确"},
      {R"({"store_id":1,"qty":3,"month":202611})", "提交的数据格式不正确"},
      {R"({"store_id":1,"qty":3,"month":"2026-3"})", "归还月份格式不正确"},
      {R"({"store_id":1,"qty":3,"month":"2026-13"})", "归还月份格式不正确"},
      {R"({"store_id":1,"qty":3,"month":"2026-00"})", "归还月份格式不正确"},
      {R"({"store_id":1,"qty":3,"month":" 2026-11"})", "归还月份格式不正确"},
      {R"({"store_id":1,"qty":3,"month":"2026-11-01"})", "归还月份格式不正确"},
      {R"({"store_id":999,"qty":3})", "门店不存在"},
  };
  const json before = rows("SELECT * FROM crate ORDER BY id");
  for (const Case& c : refused) {
    SCOPED_TRACE(c.body);
    Answer a = call("POST", "/api/crates/return", c.body, admin);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body["message"], c.message);
  }
  EXPECT_EQ(rows("SELECT * FROM crate ORDER BY id"), before);
}

TEST_F(CratesTest, SignOffsAndReturnsMoveTheStatusBothWaysOnTheTasksMonth) {
  // Each call signs off a new task of store 1, with the crate fields merged into the body, and
  // returns the warning text.
  const auto signCrates = [&](const std::string& taskDate, json crates) {
    const DeliveryTask t = insertTask({.taskDate = taskDate, .stores = {{1, 5}}});
    json body = {{"task_id", t.taskId}, {"store_id", 1}, {"qty_recv", 5}};
    body.update(crates);
    Answer a = post("/api/signs", body);
    EXPECT_EQ(a.status, 200) << a.raw.body;
    return a.body["data"]["warning"];
  };
  // Signed on 2026-12-21 for tasks of November: the ledger month is the task's.
  EXPECT_EQ(signCrates("2026-11-30", {{"crate_lent", 10}}), "该门店周转箱差额 10 个，已自动提醒催还");
  EXPECT_EQ(ledger(1, "2026-11"), json::array({row(10, 0, 200, "催还")}));
  // 10 - 5 = 5 lifts the reminder. A return leaves the deposit alone: it stays at 200.
  ASSERT_EQ(giveBack(1, 5, "2026-11").status, 200);
  EXPECT_EQ(ledger(1, "2026-11"), json::array({row(10, 5, 200, "正常")}));
  // 11 lent less 5 returned is 6, so the reminder is back. The deposit follows the crates lent,
  // not the difference: 11 × 20 = 220.
  EXPECT_EQ(signCrates("2026-11-15", {{"crate_lent", 1}}), "该门店周转箱差额 6 个，已自动提醒催还");
  EXPECT_EQ(ledger(1, "2026-11"), json::array({row(11, 5, 220, "催还")}));
  setConfig("crate_deposit", "25");
  // Even a sign-off that only takes crates back prices all lent crates at the new rate: 11 × 25 =
  // 275. The difference falls to 5, so there is no warning.
  EXPECT_EQ(signCrates("2026-11-02", {{"crate_returned", 1}}), "");
  EXPECT_EQ(ledger(1, "2026-11"), json::array({row(11, 6, 275, "正常")}));
}

TEST_F(CratesTest, TheStoreAccountSeesAndReturnsOnlyItsOwnCrates) {
  insertRow("INSERT INTO crate(store_id,month,lent,returned,diff) VALUES(1,'2026-10',5,5,0)", {});
  const std::string store = loginAs("store");
  // Another store's number gets the same answer as one that does not exist.
  Answer foreign = giveBack(2, 1, "2026-12", store);
  EXPECT_EQ(foreign.status, 400);
  EXPECT_EQ(foreign.body["message"], "门店不存在");
  ASSERT_EQ(giveBack(1, 1, "2026-12", store).status, 200);

  json mine = get("/api/crates", store).body["data"];
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0]["month"], "2026-12");
  EXPECT_EQ(mine[0]["store_name"], "城东店");
  EXPECT_EQ(mine[1]["month"], "2026-10");

  json december = get("/api/crates?month=2026-12").body["data"];
  // Ten demonstration rows, one per store in store order. The return above was added to store 1's
  // row and made no new one.
  ASSERT_EQ(december.size(), 10u);
  for (size_t i = 0; i < december.size(); ++i) EXPECT_EQ(december[i]["store_id"], static_cast<int64_t>(i + 1));
  json all = get("/api/crates").body["data"];
  // The ten of December plus the October row inserted above; newer months come first.
  EXPECT_EQ(all.size(), 11u);
  EXPECT_EQ(all.back()["month"], "2026-10");

  Answer file = get("/api/crates/export", store);
  ASSERT_EQ(file.status, 200) << file.raw.body;
  json book = inspectWorkbook(file.raw.body);
  json header = json::array();
  for (const json& cell : book["rows"][0]) header.push_back(cell["value"]);
  EXPECT_EQ(header, json::array({"月份", "门店编号", "门店", "借出", "已还", "差额", "押金", "状态"}));
  // The header and the store's own two rows: the export is limited to the account's store just
  // like the list.
  EXPECT_EQ(book["rows"].size(), 3u);
}

// No October row exists at the start, so the threads also compete to create it. They must still
// end with one row and no lost update.
TEST_F(CratesTest, SimultaneousReturnsAndSignOffsAllAddUpOnOneRow) {
  constexpr int kEach = 8;
  std::vector<DeliveryTask> tasks;
  // The date is built with a single digit after the zero, so kEach must stay below 10.
  for (int i = 0; i < kEach; ++i)
    tasks.push_back(insertTask({.taskDate = "2026-10-0" + std::to_string(i + 1), .stores = {{1, 5}}}));
  // Returns fill the first half and sign-offs the second, so no two threads share an element.
  std::vector<Answer> answers(2 * kEach);
  std::vector<std::thread> threads;
  for (int i = 0; i < kEach; ++i) {
    // The index is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, i] { answers[i] = giveBack(1, 1, "2026-10"); });
    threads.emplace_back([&, i] {
      answers[kEach + i] =
          post("/api/signs", {{"task_id", tasks[i].taskId}, {"store_id", 1}, {"qty_recv", 5}, {"crate_lent", 2}});
    });
  }
  for (auto& t : threads) t.join();
  for (const Answer& a : answers) EXPECT_EQ(a.status, 200) << a.raw.body;
  // Eight sign-offs lend 2 each and eight returns bring 1 each: 16 lent, 8 returned, a deposit of
  // 16 × 20 = 320. A difference of 8 calls for the reminder in whatever order they ran.
  EXPECT_EQ(ledger(1, "2026-10"), json::array({row(2 * kEach, kEach, 2 * kEach * 20.0, "催还")}));
}

}  // namespace
}  // namespace tv::test
