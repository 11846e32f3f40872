/*
 * Tests monthly freight per store through the API, from generation out of signed deliveries to
 * payment and reconciliation. Rows come either from deliver followed by generate, when the
 * calculation matters, or straight from addFreight, when a test needs a given total, paid amount
 * or status. Changes go through the API and results are read back from the database. A row starts
 * as 待确认 and moves with payments and reconciliation; a dispute blocks payment and full payment
 * blocks reconciliation. The tests with threads check that these rules also hold when calls arrive
 * together.
 */
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "support/api_fixture.h"
#include "support/finance_fixture.h"
#include "support/workbook.h"

namespace tv::test {
namespace {

// A fixed month, so the expected figures do not depend on the day of the run.
constexpr const char* kPeriod = "2031-04";

class FreightTest : public ApiTest {
 protected:
  void SetUp() override {
    // The override replaces the base SetUp, so that one has to be called explicitly, before
    // anything uses the fixture.
    ApiTest::SetUp();
    admin = adminToken();
  }

  Answer generate(const std::string& period) {
    return call("POST", "/api/freight/generate", json{{"period", period}}, admin);
  }
  // An empty token stands for the admin, so this helper cannot send a request without a session.
  Answer pay(int64_t id, const json& body, const std::string& token = "") {
    return call("POST", "/api/freight/" + std::to_string(id) + "/payment", body, token.empty() ? admin : token);
  }
  // The body is raw text, not json, so that a test can send an empty one.
  Answer reconcile(int64_t id, const std::string& body, const std::string& token = "") {
    return call("POST", "/api/freight/" + std::to_string(id) + "/reconcile", body, token.empty() ? admin : token);
  }
  // Gives null unless exactly one live row matches. A duplicate row therefore fails an is_object
  // check just as a missing one does.
  static json freightOf(int64_t store, const std::string& period = kPeriod) {
    json r = rows("SELECT * FROM freight WHERE store_id=? AND period=? AND is_deleted=0", {store, period});
    return r.size() == 1 ? r[0] : json();
  }
  // Looks up by id alone, so it also finds deleted rows. The row has to exist.
  static json freightRow(int64_t id) { return rows("SELECT * FROM freight WHERE id=?", {id})[0]; }
  // The newest entry of any module, so read it right after the action under test, before another
  // call adds its own.
  static json lastLog() { return rows("SELECT * FROM sys_log ORDER BY id DESC LIMIT 1")[0]; }
  // In SQLite the path $[#] addresses the place after the last array element, so the permission is
  // appended to those the role has. A failed ASSERT leaves just this helper, and the calling test
  // goes on.
  static void grant(const std::string& role, const std::string& permission) {
    ASSERT_TRUE(db::Exec("UPDATE sys_role SET permissions=json_insert(permissions,'$[#]',?) WHERE code=?",
                         {permission, role}));
  }

  // Several threads read this at once in the simultaneous tests, so it must not change after
  // SetUp.
  std::string admin;
};

TEST_F(FreightTest, ChargesFollowTheLineTheLoadAndTheColdestClass) {
  using Lines = std::vector<std::pair<std::string, int64_t>>;
  // One signed delivery. The wave's layer is kept apart from the layers of the lines so that a
  // case can make them disagree.
  struct Drop {
    std::string waveLayer;
    Lines lines;
    std::string taskDate = "";
  };
  // The numbers after drops are the expected fee columns of the row, in the order of the checks
  // below.
  struct Case {
    const char* label;
    const char* area;
    double km;
    std::vector<Drop> drops;
    double base, mileage, qty, cold, total;
  };
  // The first case works out as 160 base, 38.5 km × 2.4 = 92.4, 1240 units × 0.35 = 434, and 25%
  // of base plus mileage for frozen goods: 252.4 × 0.25 = 63.1. Together that is 749.5. Chilled
  // goods add 15%, as in 104 × 0.15 = 15.6 for the township. In the last case the 5 chilled units
  // do not match the ambient wave and are not charged: 10 × 0.35 = 3.5, with no cold fee.
  const Case cases[] = {
      {"county line, one frozen delivery", "县域", 38.5, {{"冷冻", {{"冷冻", 240}}}, {"常温", {{"常温", 1000}}}},
       160, 92.4, 434, 63.1, 749.5},
      {"city line, ambient only, a March task signed in April", "城区", 38.5,
       {{"常温", {{"常温", 1240}}, "2031-03-31"}}, 80, 92.4, 434, 0, 606.4},
      // the parts add up to 129.78; the total is rounded from the unrounded 129.7876
      {"rounding", "城区", 1.01, {{"冷藏", {{"冷藏", 100}}}}, 80, 2.42, 35, 12.36, 129.79},
      {"township base, ambient and chilled", "乡镇", 10, {{"常温", {{"常温", 30}}}, {"冷藏", {{"冷藏", 20}}}},
       80, 24, 17.5, 15.6, 137.1},
      {"chilled lines off the wave row's layer", "城区", 0, {{"常温", {{"常温", 10}, {"冷藏", 5}}}}, 80, 0, 3.5, 0,
       83.5},
  };
  std::vector<int64_t> stores;
  for (const Case& c : cases) {
    // Each case has its own line and store, so no charge mixes with another case's. The index in
    // stores is the index in cases, which the checks below rely on.
    const int64_t line = addLine(c.area, c.km);
    const int64_t store = addStore(line);
    for (const Drop& d : c.drops) {
      deliver({store, line, "2031-04-01 09:00:00", d.lines, d.waveLayer, d.taskDate});
    }
    // Signed in May. Counted by mistake, it would add 99 × 0.35 = 34.65 to the quantity fee, and a
    // cold fee to the city line that expects none.
    deliver({store, line, "2031-05-01 09:00:00", {{"冷冻", 99}}, "冷冻"});  // next month's
    stores.push_back(store);
  }
  deliver({999999, 0, "2031-04-02 09:00:00", {{"常温", 5}}});  // a store that does not exist

  Answer a = generate(kPeriod);
  ASSERT_EQ(a.status, 200) << a.raw.body;
  // Five rows for five cases: the delivery to store 999999 is neither charged nor counted.
  // Comparing the whole object also catches an extra member.
  EXPECT_EQ(a.body["data"], (json{{"created", 5}, {"updated", 0}, {"message", "运费生成完成：新增 5 条，更新 0 条"}}));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.label);
    json f = freightOf(stores[i]);
    ASSERT_TRUE(f.is_object());
    EXPECT_DOUBLE_EQ(f["base_fee"].get<double>(), c.base);
    EXPECT_DOUBLE_EQ(f["mileage_fee"].get<double>(), c.mileage);
    EXPECT_DOUBLE_EQ(f["qty_fee"].get<double>(), c.qty);
    EXPECT_DOUBLE_EQ(f["cold_fee"].get<double>(), c.cold);
    EXPECT_DOUBLE_EQ(f["toll_fee"].get<double>(), 0);
    EXPECT_DOUBLE_EQ(f["total"].get<double>(), c.total);
    EXPECT_DOUBLE_EQ(f["paid_amount"].get<double>(), 0);
    EXPECT_EQ(f["status"], "待确认");
  }
  EXPECT_EQ(scalar("SELECT COUNT(1) FROM freight WHERE store_id=999999"), 0);
  // The run leaves one summary entry under the period, with the same counts as the answer.
  json log = lastLog();
  EXPECT_EQ(log["module"], "运费结算");
  EXPECT_EQ(log["action"], "生成运费");
  EXPECT_EQ(log["target"], kPeriod);
  EXPECT_EQ(log["after_val"], "新增 5 条，更新 0 条");
}

TEST_F(FreightTest, APeriodWithoutSignOffsWritesNothing) {
  const int64_t line = addLine();
  // The bait: if the period were used as a pattern or cut to a month, 2031-0% or 2031-04-10 would
  // find this delivery.
  deliver({addStore(line), line, "2031-04-10 09:00:00", {{"常温", 10}}});
  const json before = rows("SELECT * FROM freight");
  const json logs = scalar("SELECT COUNT(1) FROM sys_log");
  // Only a whole month matches: a pattern or a longer text gathers nothing.
  for (const char* period : {"2031-06", "2031-0%", "2031-0_", "2031-04-10", "2031-4"}) {
    SCOPED_TRACE(period);
    Answer a = generate(period);
    ASSERT_EQ(a.status, 200) << a.raw.body;
    // This answer has no updated member, unlike the one for a run that wrote rows.
    EXPECT_EQ(a.body["data"], (json{{"created", 0}, {"message", "该期间没有签收记录，无需生成运费"}}));
  }
  EXPECT_EQ(rows("SELECT * FROM freight"), before);
  EXPECT_EQ(scalar("SELECT COUNT(1) FROM sys_log"), logs);
}

TEST_F(FreightTest, WithoutAPeriodTheCurrentMonthIsCharged) {
  const int64_t line = addLine();
  const int64_t store = addStore(line);
  deliver({store, line, db::Now(), {{"常温", 10}}});
  // No body, text that is not JSON and a period of the wrong type all fall back to the current
  // month and are not refused. From the second body on the row already exists, and freightOf would
  // give null if another were added.
  for (const char* body : {"", "not json", R"({"period":5})"}) {
    SCOPED_TRACE(body);
    Answer a = call("POST", "/api/freight/generate", body, admin);
    ASSERT_EQ(a.status, 200) << a.raw.body;
    EXPECT_TRUE(freightOf(store, db::MonthOf(db::Today())).is_object());
  }
}

TEST_F(FreightTest, RegenerationRecalculatesAndKeepsPaymentsAndStatus) {
  const int64_t line = addLine("县域", 38.5);
  const int64_t partly = addStore(line), fully = addStore(line), untouched = addStore(line);
  for (int64_t store : {partly, fully}) {
    deliver({store, line, "2031-04-03 09:00:00", {{"冷冻", 240}}, "冷冻"});
    deliver({store, line, "2031-04-04 09:00:00", {{"常温", 1000}}});
  }
  // A row without any delivery behind it. Regeneration must leave it alone, which the empty
  // updated_at at the end confirms.
  const int64_t other = addFreight(untouched, kPeriod, 50);
  ASSERT_EQ(generate(kPeriod).body["data"]["created"], 2);
  const json first = rows("SELECT * FROM freight WHERE store_id IN (?,?) ORDER BY id", {partly, fully});

  Answer again = generate(kPeriod);
  EXPECT_EQ(again.body["data"]["created"], 0);
  EXPECT_EQ(again.body["data"]["updated"], 2);
  json second = rows("SELECT * FROM freight WHERE store_id IN (?,?) ORDER BY id", {partly, fully});
  // The time stamp may move on a second run. The rest of the row, id included, must stay the same
  // when the deliveries have not changed.
  for (json& r : second) r.erase("updated_at");
  json unchanged = first;
  for (json& r : unchanged) r.erase("updated_at");
  EXPECT_EQ(second, unchanged);

  const int64_t partlyId = freightOf(partly)["id"], fullyId = freightOf(fully)["id"];
  ASSERT_EQ(pay(partlyId, json{{"amount", 300}}).status, 200);
  ASSERT_EQ(pay(fullyId, json{{"amount", 749.5}}).status, 200);
  const json paidAt = freightRow(partlyId)["paid_at"];
  // 100 more ambient units raise the quantity to 1340, so the fee becomes 1340 × 0.35 = 469 and
  // the total 160 + 92.4 + 469 + 63.1 = 784.5. The cold fee stays, as it depends on base and
  // mileage and not on quantity.
  for (int64_t store : {partly, fully}) deliver({store, line, "2031-04-20 09:00:00", {{"常温", 100}}});
  ASSERT_EQ(generate(kPeriod).body["data"]["updated"], 2);

  json p = freightRow(partlyId), f = freightRow(fullyId);
  EXPECT_DOUBLE_EQ(p["qty_fee"].get<double>(), 469);
  EXPECT_DOUBLE_EQ(p["total"].get<double>(), 784.5);
  EXPECT_DOUBLE_EQ(p["paid_amount"].get<double>(), 300);
  EXPECT_EQ(p["status"], "部分回款");
  EXPECT_EQ(p["paid_at"], paidAt);
  // The total is now 35 above what was paid, but the row stays 已回款: regeneration does not work the
  // status out again.
  EXPECT_DOUBLE_EQ(f["total"].get<double>(), 784.5);
  EXPECT_DOUBLE_EQ(f["paid_amount"].get<double>(), 749.5);
  EXPECT_EQ(f["status"], "已回款");
  EXPECT_EQ(freightRow(other)["updated_at"], "");
}

TEST_F(FreightTest, SimultaneousGenerationsInsertOneRowPerStore) {
  const int64_t line = addLine();
  for (int i = 0; i < 3; ++i) deliver({addStore(line), line, "2031-04-05 09:00:00", {{"常温", 10}}});
  constexpr int kThreads = 6;
  // Sized before the threads start, so each thread writes its own element and the vector never
  // reallocates under them.
  std::vector<Answer> answers(kThreads);
  std::vector<std::thread> threads;
  // Releases the threads together once all of them have arrived. The count must equal the number
  // of threads, or they would wait for ever.
  std::latch start(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      answers[i] = generate(kPeriod);
    });
  }
  // Join before any ASSERT: leaving the test with a thread still joinable would end the whole
  // program.
  for (auto& t : threads) t.join();
  int64_t created = 0;
  for (const Answer& a : answers) {
    ASSERT_EQ(a.status, 200) << a.raw.body;
    created += a.body["data"]["created"].get<int64_t>();
  }
  // How the three creations are split among the answers is open, for example 3 and five times 0,
  // but a store reported as created twice would raise the sum.
  EXPECT_EQ(created, 3);
  EXPECT_EQ(scalar("SELECT COUNT(1) FROM freight WHERE period=?", {kPeriod}), 3);
}

TEST_F(FreightTest, ListSumsFiltersAndScope) {
  const int64_t line = addLine();
  const int64_t other = addStore(line, "别家店");
  // Store 1 is the one the store account is bound to, as the scope check below shows.
  const int64_t own = addFreight(1, "2031-07", 749.5, 300, "部分回款");
  const int64_t paid = addFreight(other, "2031-07", 200, 200, "已回款");
  addFreight(other, "2031-06", 10.1, 0);
  // Already deleted. Its 999 would show up at once in the sums if the list counted it.
  insertRow("INSERT INTO freight(store_id,period,total,is_deleted) VALUES(?,'2031-07',999,1)", {other});

  auto list = [&](const std::string& query, const std::string& token = "") {
    Answer a = call("GET", "/api/freight?" + query, "", token.empty() ? admin : token);
    EXPECT_EQ(a.status, 200) << a.raw.body;
    return a.body["data"];
  };
  json all = list("period=2031-07");
  ASSERT_EQ(all["list"].size(), 2u);
  // The row added later comes first.
  EXPECT_EQ(all["list"][0]["id"], paid);
  EXPECT_EQ(all["list"][0]["store_name"], "别家店");
  EXPECT_TRUE(all["list"][0]["line_name"].is_string());
  // 749.5 + 200 = 949.5 in total and 300 + 200 = 500 paid, which leaves 449.5. The June row is
  // outside the period.
  EXPECT_DOUBLE_EQ(all["total_amount"].get<double>(), 949.5);
  EXPECT_DOUBLE_EQ(all["paid_amount"].get<double>(), 500);
  EXPECT_DOUBLE_EQ(all["unpaid_amount"].get<double>(), 449.5);

  // A month without rows gives zero sums, not nulls.
  EXPECT_EQ(list("period=2031-08"), (json{{"list", json::array()}, {"total_amount", 0.0}, {"paid_amount", 0.0},
                                          {"unpaid_amount", 0.0}}));
  EXPECT_EQ(list("period=2031-07&status=已回款")["list"].size(), 1u);
  EXPECT_EQ(list("store_id=" + std::to_string(other))["list"].size(), 2u);
  // A store id of 0 means no store filter, so both July rows come back.
  EXPECT_EQ(list("period=2031-07&store_id=0")["list"].size(), 2u);

  json mine = list("", loginAs("store"));
  // Without this check an empty list would pass the loop below unnoticed.
  ASSERT_FALSE(mine["list"].empty());
  for (const json& r : mine["list"]) EXPECT_EQ(r["store_id"], 1);
  EXPECT_EQ(mine["list"][0]["id"], own);

  Answer sheet = call("GET", "/api/freight/export?period=2031-07", "", admin);
  ASSERT_EQ(sheet.status, 200) << sheet.raw.body;
  EXPECT_EQ(sheet.raw.header("Content-Disposition"), "attachment; filename=\"运费汇总.xlsx\"");
  const json cells = inspectWorkbook(sheet.raw.body)["rows"];
  std::vector<std::string> headers;
  for (const json& cell : cells[0]) headers.push_back(cell["value"]);
  EXPECT_EQ(headers, (std::vector<std::string>{"期间", "门店编号", "门店", "线路基价", "里程费", "件数费", "冷链附加",
                                               "过路费", "合计", "已回款", "状态", "回款时间"}));
  // One header row plus every live row of every month: the period in the query does not narrow the
  // export.
  EXPECT_EQ(cells.size(), 1 + scalar("SELECT COUNT(1) FROM freight WHERE is_deleted=0").get<size_t>());
  const json& newest = cells[1];  // the latest period first
  EXPECT_EQ(newest[0]["value"], "2031-07");
  EXPECT_EQ(newest[2]["value"], "别家店");
  EXPECT_EQ(newest[8]["value"], 200);
  // The total has to be a numeric cell, not text, so that a spreadsheet can add it up.
  EXPECT_EQ(newest[8]["type"], "n");
  EXPECT_EQ(newest[10]["value"], "已回款");
}

TEST_F(FreightTest, PaymentsMoveTheStatusAndAreCappedAtTheTotal) {
  const int64_t store = addStore(addLine(), "回款店");
  const int64_t row = addFreight(store, kPeriod, 749.5);
  struct Step {
    double amount;
    const char* status;
    double paid;
  };
  // The steps build on one another: 300 is part of 749.5, 449.5 completes it, and the extra 50 is
  // accepted but leaves the paid amount at the total.
  for (const Step& s : {Step{300, "部分回款", 300}, Step{449.5, "已回款", 749.5}, Step{50, "已回款", 749.5}}) {
    SCOPED_TRACE(s.amount);
    Answer a = pay(row, json{{"amount", s.amount}, {"method", " 银行转账 "}, {"voucher_no", " V-1 "}});
    ASSERT_EQ(a.status, 200) << a.raw.body;
    EXPECT_EQ(a.body["data"]["message"], "回款登记成功");
    json f = freightRow(row);
    EXPECT_EQ(f["status"], s.status);
    EXPECT_DOUBLE_EQ(f["paid_amount"].get<double>(), s.paid);
    // Both columns must carry the same time stamp.
    EXPECT_EQ(f["paid_at"], f["updated_at"]);
    if (s.amount == 449.5) {
      json log = lastLog();
      EXPECT_EQ(log["action"], "回款登记");
      EXPECT_EQ(log["target"], "回款店");
      EXPECT_EQ(log["before_val"], "已回款 300.00");
      EXPECT_EQ(log["after_val"], "本次 449.50，累计 749.50");
    }
  }
  json payments = rows("SELECT amount,method,voucher_no FROM payment WHERE freight_id=? ORDER BY id", {row});
  // The third payment has its own record although it no longer raised the paid amount, so the
  // records add up to 799.5 against 749.5 on the row. Method and voucher were sent with blanks
  // around them and are stored without.
  ASSERT_EQ(payments.size(), 3u);
  EXPECT_EQ(payments[2], (json{{"amount", 50.0}, {"method", "银行转账"}, {"voucher_no", "V-1"}}));

  // An overpayment keeps the amount entered on its record.
  const int64_t nearly = addFreight(store, "2031-05", 749.5, 700, "部分回款");
  // 700 + 100 would be 800, so the paid amount stops at 749.5.
  ASSERT_EQ(pay(nearly, json{{"amount", 100}}).status, 200);
  EXPECT_DOUBLE_EQ(freightRow(nearly)["paid_amount"].get<double>(), 749.5);
  EXPECT_EQ(freightRow(nearly)["status"], "已回款");
  EXPECT_EQ(scalar("SELECT amount FROM payment WHERE freight_id=?", {nearly}), 100.0);

  // Half a cent is the least that books as a cent.
  const int64_t small = addFreight(store, "2031-06", 10);
  ASSERT_EQ(pay(small, json{{"amount", 0.005}}).status, 200);
  EXPECT_DOUBLE_EQ(freightRow(small)["paid_amount"].get<double>(), 0.01);
}

TEST_F(FreightTest, PaymentRefusalsComeInTheOrderOfTheChecks) {
  const int64_t store = addStore(addLine());
  const int64_t open = addFreight(store, kPeriod, 100);
  const int64_t disputed = addFreight(store, "2031-05", 100, 0, "差异待处理");
  const int64_t gone = insertRow("INSERT INTO freight(store_id,period,total,is_deleted) VALUES(?,'2031-06',5,1)", {store});
  struct Case {
    std::string id;
    std::string body;
    int status;
    const char* message;
  };
  auto id = [](int64_t v) { return std::to_string(v); };
  // Several cases break more than one rule, and the message shows which check comes first: the row
  // must exist, then must not be disputed, then the body must parse, then the amount must be
  // positive. So "not json" gives 404 for an unknown id and the dispute message for a disputed
  // row. A deleted row counts as missing. 1e11 is a valid number but is refused as a format error,
  // as is 1e400, which no double can hold. 0.004 rounds to zero cents.
  const Case cases[] = {
      {"999999", "not json", 404, "运费记录不存在"},
      {"abc", R"({"amount":5})", 404, "运费记录不存在"},
      {id(gone), R"({"amount":5})", 404, "运费记录不存在"},
      {id(disputed), "not json", 400, "该笔运费存在差异，请先完成差异复核"},
      {id(open), "not json", 400, "提交的数据格式不正确"},
      {id(open), R"({"amount":"5"})", 400, "提交的数据格式不正确"},
      {id(open), R"({"amount":1e11})", 400, "提交的数据格式不正确"},
      {id(open), R"({"amount":1e400})", 400, "提交的数据格式不正确"},
      {id(open), R"({})", 400, "请填写正确的回款金额"},
      {id(open), R"({"amount":0})", 400, "请填写正确的回款金额"},
      {id(open), R"({"amount":-5})", 400, "请填写正确的回款金额"},
      {id(open), R"({"amount":0.004})", 400, "请填写正确的回款金额"},
  };
  const json before = rows("SELECT * FROM freight");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " " + c.body);
    // Called directly because the pay helper takes a numeric id and a json body, and some cases
    // have neither.
    Answer a = call("POST", "/api/freight/" + c.id + "/payment", c.body, admin);
    EXPECT_EQ(a.status, c.status) << a.raw.body;
    EXPECT_EQ(a.body["message"], c.message);
  }
  EXPECT_EQ(rows("SELECT * FROM freight"), before);
  EXPECT_EQ(scalar("SELECT COUNT(1) FROM payment"), 0);
}

TEST_F(FreightTest, AStoreAccountSettlesOnlyItsOwnRows) {
  grant("store", "freight.payment");
  grant("store", "freight.reconcile");
  const std::string token = loginAs("store");
  const int64_t foreign = addFreight(addStore(addLine()), kPeriod, 100);
  const int64_t own = addFreight(1, kPeriod, 100);
  // Another store's row is answered as missing, not as forbidden, so the account does not learn
  // that it exists.
  EXPECT_EQ(pay(foreign, json{{"amount", 10}}, token).body["message"], "运费记录不存在");
  EXPECT_EQ(reconcile(foreign, R"({"result":"diff"})", token).status, 404);
  // The refused diff would have set 差异待处理, so the old status proves that nothing was written.
  EXPECT_EQ(freightRow(foreign)["status"], "待确认");
  EXPECT_EQ(pay(own, json{{"amount", 10}}, token).status, 200);
  EXPECT_EQ(reconcile(own, R"({"result":"ok"})", token).status, 200);
}

TEST_F(FreightTest, ReconciliationStates) {
  const int64_t store = addStore(addLine());
  const int64_t row = addFreight(store, kPeriod, 749.5);
  struct Step {
    const char* action;  // "reconcile" or "pay"
    std::string body;
    int status;
    const char* message;
    const char* after;
  };
  // One row walks through these steps in order. An empty body counts as ok. A dispute stops
  // payment until an ok lifts it. After a part payment, diff and then ok lead to 已对账, not back to
  // 部分回款, yet the 100 still counts: 100 + 649.5 = 749.5 settles the row, and from then on
  // reconciling is refused.
  const Step steps[] = {
      {"reconcile", "", 200, "对账状态已更新", "已对账"},
      {"reconcile", R"({"result":"diff","remark":"少 2 件"})", 200, "对账状态已更新", "差异待处理"},
      {"pay", R"({"amount":100})", 400, "该笔运费存在差异，请先完成差异复核", "差异待处理"},
      {"reconcile", R"({"result":"ok"})", 200, "对账状态已更新", "已对账"},
      {"pay", R"({"amount":100})", 200, "回款登记成功", "部分回款"},
      {"reconcile", R"({"result":"diff"})", 200, "对账状态已更新", "差异待处理"},
      {"reconcile", R"({"result":"ok"})", 200, "对账状态已更新", "已对账"},
      {"pay", R"({"amount":649.5})", 200, "回款登记成功", "已回款"},
      {"reconcile", R"({"result":"diff"})", 400, "该笔运费已回款，不能修改对账状态", "已回款"},
  };
  std::string previous = "待确认";
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.action) + " " + s.body);
    // Compared as string_view, because == on two const char pointers would compare addresses.
    const bool isPay = std::string_view(s.action) == "pay";
    Answer a = isPay ? call("POST", "/api/freight/" + std::to_string(row) + "/payment", s.body, admin)
                     : reconcile(row, s.body);
    EXPECT_EQ(a.status, s.status) << a.raw.body;
    // A success has its message under data, a refusal at the top level.
    EXPECT_EQ(s.status == 200 ? a.body["data"]["message"] : a.body["message"], s.message);
    EXPECT_EQ(freightRow(row)["status"], s.after);
    if (!isPay && s.status == 200) {
      json log = lastLog();
      EXPECT_EQ(log["action"], "对账");
      EXPECT_EQ(log["target"], kPeriod);
      EXPECT_EQ(log["before_val"], previous);
      EXPECT_EQ(log["after_val"], s.after);
    }
    // Payments move the status too, so they also update what the next log entry must show as the
    // old value.
    if (s.status == 200) previous = s.after;
  }
  // Reconciling again never touches the amount paid.
  EXPECT_DOUBLE_EQ(freightRow(row)["paid_amount"].get<double>(), 749.5);
}

TEST_F(FreightTest, ReconciliationAndPaymentNeverOverwriteEachOther) {
  const int64_t store = addStore(addLine());
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // 700 of 749.5 is paid, so the payment of 100 settles the row. Whichever call comes first then
    // rules out the other: a settled row cannot be disputed, and a disputed one cannot be paid.
    // Repeating the round gives both orders a chance.
    const int64_t row = addFreight(store, "R" + std::to_string(round), 749.5, 700, "部分回款");
    Answer paid, disputed;
    std::latch start(2);
    std::thread a([&] {
      start.arrive_and_wait();
      paid = pay(row, json{{"amount", 100}});
    });
    std::thread b([&] {
      start.arrive_and_wait();
      disputed = reconcile(row, R"({"result":"diff"})");
    });
    a.join();
    b.join();
    // Comparing the two booleans with NE means that exactly one call succeeded.
    ASSERT_NE(paid.status == 200, disputed.status == 200) << paid.raw.body << disputed.raw.body;
    json f = freightRow(row);
    if (paid.status == 200) {
      EXPECT_EQ(disputed.body["message"], "该笔运费已回款，不能修改对账状态");
      EXPECT_EQ(f["status"], "已回款");
      EXPECT_DOUBLE_EQ(f["paid_amount"].get<double>(), 749.5);
    } else {
      EXPECT_EQ(paid.body["message"], "该笔运费存在差异，请先完成差异复核");
      EXPECT_EQ(f["status"], "差异待处理");
      EXPECT_DOUBLE_EQ(f["paid_amount"].get<double>(), 700);
      // A refused payment must not leave its record behind.
      EXPECT_EQ(scalar("SELECT COUNT(1) FROM payment WHERE freight_id=?", {row}), 0);
    }
  }
}

TEST_F(FreightTest, SimultaneousPaymentsOfOneRowBothCount) {
  const int64_t store = addStore(addLine());
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    const int64_t row = addFreight(store, "P" + std::to_string(round), 749.5);
    Answer first, second;
    std::latch start(2);
    // If both payments read a paid amount of 0 and each wrote 100, one would be lost. The row must
    // end at 200, with two records.
    auto payHundred = [&](Answer& out) {
      start.arrive_and_wait();
      out = pay(row, json{{"amount", 100}});
    };
    // std::thread copies its arguments, so std::ref is needed for the answer to reach the local
    // variable.
    std::thread a(payHundred, std::ref(first));
    std::thread b(payHundred, std::ref(second));
    a.join();
    b.join();
    ASSERT_EQ(first.status, 200) << first.raw.body;
    ASSERT_EQ(second.status, 200) << second.raw.body;
    EXPECT_DOUBLE_EQ(freightRow(row)["paid_amount"].get<double>(), 200);
    EXPECT_EQ(scalar("SELECT COUNT(1) FROM payment WHERE freight_id=?", {row}), 2);
  }
}

}  // namespace
}  // namespace tv::test
