/*
 * Drives the order endpoints from submission through edit, review and deletion to list and export,
 * and compares the answers with what is left in order_h, order_d and sys_log. SetUp inserts its
 * own lines, stores and SKUs and keeps their ids in fixture fields, from which body(), item() and
 * pendingOrder() build requests. Time comes from the clock that at() installs, because the
 * cut-off, the order number, the timestamps and the life of a session depend on it. A test that
 * moves the clock far must therefore fetch a new admin token. The last two tests send requests
 * from several threads at once.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <latch>
#include <set>
#include <thread>

#include "support/api_fixture.h"
#include "support/workbook.h"

namespace tv::test {
namespace {

using std::chrono::system_clock;

// Reads the text as wall-clock time in the machine's own time zone.
system_clock::time_point localTime(const std::string& text) {
  std::tm t{};
  strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &t);
  // -1 makes mktime work out whether summer time applies on that date. The 0 left by t{} would
  // state that it does not, and could move the result by an hour.
  t.tm_isdst = -1;
  return system_clock::from_time_t(std::mktime(&t));
}

// Returns the new row's id, or 0 after recording a failure. It uses EXPECT because the ASSERT
// macros return without a value and so need a void function.
int64_t insert(const std::string& sql, const db::Args& args) {
  auto r = db::Exec(sql, args);
  EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message);
  return r ? r->lastInsertId : 0;
}

// Values go through unchecked, so refusal cases can ask for SKU 0, quantity 0 or INT64_MAX.
json item(int64_t sku, int64_t qty) { return {{"sku_id", sku}, {"qty", qty}}; }

// Stores and SKUs of our own next to whatever demonstration rows exist; store 1
// (the seeded "store" account's) is created only when it is missing.
class OrdersTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    // Set before adminToken() at the end of SetUp, so the session begins at this moment of the
    // test clock.
    at("2030-03-10 10:00:00");
    lineA = insert("INSERT INTO line(line_no,name) VALUES('TL-A','测线甲')", {});
    lineB = insert("INSERT INTO line(line_no,name) VALUES('TL-B','测线乙')", {});
    // The id is not kept: when store 1 is already there nothing is inserted, and the tests refer
    // to it simply as 1.
    insert("INSERT OR IGNORE INTO store(id,store_no,name,line_id) VALUES(1,'TS-1','测点一号',?)", {lineA});
    storeB = insert("INSERT INTO store(store_no,name,line_id) VALUES('TS-B','试点乙号',?)", {lineB});
    closed = insert("INSERT INTO store(store_no,name,line_id,status) VALUES('TS-C','试点丙号',?,'停业')", {lineB});
    // 0.125 is exact in binary while 1.005 is held slightly below its decimal value; the rounding
    // test rests on this difference.
    skuEighth = insert("INSERT INTO sku(sku_no,name,price_deliver) VALUES('TK-1','测品八分',0.125)", {});
    skuChilled = insert("INSERT INTO sku(sku_no,name,temp_layer,price_deliver) VALUES('TK-2','测品冷藏','冷藏',1.005)", {});
    skuFrozen = insert("INSERT INTO sku(sku_no,name,temp_layer,price_deliver) VALUES('TK-3','测品冷冻','冷冻',10)", {});
    // One SKU is off sale and the next one deleted, since an order must refuse both.
    skuOff = insert("INSERT INTO sku(sku_no,name,status) VALUES('TK-4','测品下架','停售')", {});
    skuGone = insert("INSERT INTO sku(sku_no,name,is_deleted) VALUES('TK-5','测品删除',1)", {});
    admin = adminToken();
  }

  // Stops the clock at the given time until the next call. The lambda holds its own copy of t, as
  // it outlives this function.
  static void at(const std::string& text) {
    auto t = localTime(text);
    db::SetClock([t] { return t; });
  }
  // An UPDATE changes nothing when no row matches, so this relies on order_cutoff already being in
  // sys_config.
  static void setCutoff(const std::string& value) {
    ASSERT_TRUE(db::Exec("UPDATE sys_config SET value=? WHERE key='order_cutoff'", {value}));
  }

  // A date or remark that is not given is sent as an empty string, not left out.
  static json body(int64_t store, json items, const std::string& date = "", const std::string& remark = "") {
    return {{"store_id", store}, {"items", std::move(items)}, {"order_date", date}, {"remark", remark}};
  }
  // Submits and returns the new id; fails the test when refused.
  int64_t submit(const json& b, const std::string& token = "") {
    // admin is read at the time of the call, so a token renewed after the clock has moved is the
    // one used.
    Answer a = call("POST", "/api/orders", b, token.empty() ? admin : token);
    EXPECT_EQ(a.status, 200) << a.raw.body;
    return a.status == 200 ? a.body["data"]["id"].get<int64_t>() : 0;
  }
  // 0 stands for storeB, because a non-static member cannot be a default argument. The review test
  // expects this remark to survive an approval without a remark.
  int64_t pendingOrder(int64_t store = 0) {
    return submit(body(store ? store : storeB, json::array({item(skuFrozen, 2)}), "", "门店备注"));
  }
  Answer get(const std::string& target, const std::string& token) { return call("GET", target, std::string(), token); }
  Answer del(const std::string& target, const std::string& token) { return call("DELETE", target, std::string(), token); }
  std::string orderPath(int64_t id, const std::string& tail = "") { return "/api/orders/" + std::to_string(id) + tail; }

  int64_t lineA = 0, lineB = 0, storeB = 0, closed = 0;
  int64_t skuEighth = 0, skuChilled = 0, skuFrozen = 0, skuOff = 0, skuGone = 0;
  std::string admin;
};

TEST_F(OrdersTest, CutOffDecidesTheDeliveryDate) {
  struct Case {
    const char* now;
    const char* cutoff;
    const char* requested;
    const char* date;  // stored date, or null when refused
    bool late;
    const char* message = "";
  };
  // The cut-off second itself is still on time: 16:00:00 passes and 16:00:01 is late. After the
  // cut-off an empty date or today's moves to the next day and is marked late, while a later date
  // is kept and is not late. The cut-off ab:cd works as 00:00, so one second past midnight is
  // late, and 24:00 leaves the whole day open.
  const Case cases[] = {
      {"2030-03-10 15:59:59", "16:00", "", "2030-03-10", false},
      {"2030-03-10 16:00:00", "16:00", "", "2030-03-10", false},
      {"2030-03-10 16:00:01", "16:00", "", "2030-03-11", true},
      {"2030-03-10 16:00:01", "16:00", "2030-03-10", "2030-03-11", true},
      {"2030-03-10 16:00:01", "16:00", "2030-03-11", "2030-03-11", false},
      {"2030-03-10 23:00:00", "16:00", " 2030-03-20 ", "2030-03-20", false},
      {"2030-12-31 16:00:01", "16:00", "", "2031-01-01", true},
      {"2030-03-10 10:00:00", "16:00", "2030-03-09", nullptr, false, "要货日期不能早于今天"},
      {"2030-03-10 10:00:00", "16:00", "2024-1-5", nullptr, false, "要货日期格式不正确"},
      {"2030-03-10 10:00:00", "16:00", "2030-02-30", nullptr, false, "要货日期格式不正确"},
      {"2030-03-10 16:20:00", "16:30", "", "2030-03-10", false},
      {"2030-03-10 16:30:01", "16:30", "", "2030-03-11", true},
      {"2030-03-10 16:00:01", "1630", "", "2030-03-11", true},
      {"2030-03-10 00:00:01", "ab:cd", "2030-03-10", "2030-03-11", true},
      {"2030-03-10 10:00:00", " 17:00", "", "2030-03-11", true},  // a part with a blank counts as 0
      {"2030-03-10 23:59:59", "24:00", "", "2030-03-10", false},
      {"2030-03-10 16:00:01", "", "", "2030-03-11", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.now) + " cut-off '" + c.cutoff + "' asked '" + c.requested + "'");
    // The clock moves before the login below, since the cases jump from March to December and
    // back, far beyond a session's life.
    at(c.now);
    setCutoff(c.cutoff);
    admin = adminToken();  // sessions last 12 hours of the clock
    Answer a = call("POST", "/api/orders", body(storeB, json::array({item(skuFrozen, 1)}), c.requested), admin);
    // A refusal returns no id to look up, so the case ends with its message.
    if (c.date == nullptr) {
      EXPECT_EQ(a.status, 400);
      EXPECT_EQ(a.body["message"], c.message);
      continue;
    }
    ASSERT_EQ(a.status, 200) << a.raw.body;
    EXPECT_EQ(a.body["data"]["order_date"], c.date);
    EXPECT_EQ(a.body["data"]["late"], c.late);
    json stored = rows("SELECT order_date,late_submit FROM order_h WHERE id=?", {a.body["data"]["id"].get<int64_t>()});
    EXPECT_EQ(stored[0]["order_date"], c.date);
    // The answer gives late as a boolean, the table as 0 or 1.
    EXPECT_EQ(stored[0]["late_submit"], c.late ? 1 : 0);
  }
}

TEST_F(OrdersTest, PricesRoundHalfAwayFromZeroOnTheBinaryValue) {
  struct Case {
    std::vector<std::pair<int64_t*, int64_t>> items;
    double amount;
    std::vector<double> lineAmounts;
    // Units, not lines. Both 冷藏 and 冷冻 count as cold, and SKUs inserted without a temp_layer count
    // as normal: in the last case 3 + 1 = 4 normal and 2 cold.
    int64_t cold, normal;
  };
  // Line amounts are rounded one by one, the header once. Two lines of 0.125 become 0.13 each, yet
  // the header is 0.25 and not 0.26. In the last case 0.375 + 20 + 0.125 gives 20.5, where the
  // rounded lines would add up to 20.51.
  const Case cases[] = {
      {{{&skuEighth, 1}, {&skuEighth, 1}}, 0.25, {0.13, 0.13}, 0, 2},  // header from the unrounded sum
      {{{&skuChilled, 1}}, 1.00, {1.00}, 1, 0},                         // 1.005 × 100 lies below 100.5
      {{{&skuEighth, 3}, {&skuFrozen, 2}, {&skuEighth, 1}}, 20.5, {0.38, 20, 0.13}, 2, 4},
  };
  for (const Case& c : cases) {
    json items = json::array();
    for (auto [sku, qty] : c.items) items.push_back(item(*sku, qty));
    SCOPED_TRACE(items.dump());
    int64_t id = submit(body(storeB, items));
    json h = rows("SELECT amount,total_qty,cold_qty,normal_qty FROM order_h WHERE id=?", {id})[0];
    EXPECT_DOUBLE_EQ(h["amount"].get<double>(), c.amount);
    EXPECT_EQ(h["cold_qty"], c.cold);
    EXPECT_EQ(h["normal_qty"], c.normal);
    EXPECT_EQ(h["total_qty"], c.cold + c.normal);
    // Ordering by id gives the lines in the order they were submitted.
    json lines = rows("SELECT amount FROM order_d WHERE order_id=? ORDER BY id", {id});
    ASSERT_EQ(lines.size(), c.lineAmounts.size());  // the same SKU twice stays two lines
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_DOUBLE_EQ(lines[i]["amount"].get<double>(), c.lineAmounts[i]);
  }
}

TEST_F(OrdersTest, CreateRefusesInTheOrderOfItsChecks) {
  struct Case {
    // Kept as text, so that malformed bodies which body() cannot build go through the same loop.
    std::string body;
    const char* message;
  };
  auto text = [](const json& j) { return j.dump(); };
  // Several bodies break more than one rule, and the message shows which check comes first: store
  // chosen, items present, store exists, store open, date, then items. Items are checked one after
  // another: an off-sale SKU in the first line is reported before the zero quantity in the second.
  // In the last case each quantity is positive, but INT64_MAX + 1 does not fit the total.
  const Case cases[] = {
      {"[1]", "提交的数据格式不正确"},
      {R"({"store_id":"2","items":[]})", "提交的数据格式不正确"},
      {R"({"store_id":1,"items":[{"sku_id":1,"qty":1.5}]})", "提交的数据格式不正确"},
      {text(body(0, json::array())), "请选择要货门店"},
      {text(body(storeB, json::array())), "请至少添加一条要货明细"},
      {text(body(999999, json::array({item(0, 0)}))), "门店不存在"},
      {text(body(closed, json::array({item(0, 0)}), "2024-1-5")), "该门店当前为停业状态，无法提交要货"},
      {text(body(storeB, json::array({item(0, 0)}), "2024-1-5")), "要货日期格式不正确"},
      {text(body(storeB, json::array({item(skuFrozen, 1), item(skuFrozen, 0)}))), "要货明细中的商品和数量必须有效"},
      {text(body(storeB, json::array({item(0, 1)}))), "要货明细中的商品和数量必须有效"},
      {text(body(storeB, json::array({item(skuOff, 1), item(skuFrozen, 0)}))), "存在无效或已下架的商品"},
      {text(body(storeB, json::array({item(skuGone, 1)}))), "存在无效或已下架的商品"},
      {text(body(storeB, json::array({item(skuFrozen, INT64_MAX), item(skuFrozen, 1)}))),
       "要货明细中的商品和数量必须有效"},
  };
  const json before = scalar("SELECT COUNT(1) FROM order_h");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Answer a = call("POST", "/api/orders", c.body, admin);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body["message"], c.message);
  }
  // The number of orders must be unchanged after all the refusals together.
  EXPECT_EQ(scalar("SELECT COUNT(1) FROM order_h"), before);
}

TEST_F(OrdersTest, CreateStoresHeaderLinesAndLog) {
  Answer a = call("POST", "/api/orders",
                  body(storeB, json::array({item(skuEighth, 5), item(skuChilled, 7)}), "", "  早到为好 "), admin);
  ASSERT_EQ(a.status, 200) << a.raw.body;
  const std::string no = a.body["data"]["order_no"];
  // The date in the number is that of the test clock.
  EXPECT_TRUE(no.starts_with("MD-20300310-")) << no;

  Answer got = get(orderPath(a.body["data"]["id"]), admin);
  ASSERT_EQ(got.status, 200) << got.raw.body;
  const json& h = got.body["data"]["header"];
  EXPECT_EQ(h["status"], "待审核");
  EXPECT_EQ(h["remark"], "早到为好");
  EXPECT_EQ(h["submitted_at"], "2030-03-10 10:00:00");
  EXPECT_EQ(h["store_name"], "试点乙号");
  EXPECT_EQ(h["line_name"], "测线乙");
  // SetUp gives no window for the store or the line, so this is a default.
  EXPECT_EQ(h["window_start"], "08:00");
  const json& items = got.body["data"]["items"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1]["sku_name"], "测品冷藏");
  EXPECT_EQ(items[1]["temp_layer"], "冷藏");
  // The unit price keeps its third decimal; rounding applies to amounts.
  EXPECT_EQ(items[1]["price"], 1.005);

  json log = rows("SELECT module,action,before_val,after_val,username FROM sys_log WHERE target=?", {no});
  ASSERT_EQ(log.size(), 1u);
  // 5 + 7 = 12 units; the entry counts units, not lines.
  EXPECT_EQ(log[0], (json{{"module", "门店要货"}, {"action", "提交"}, {"before_val", ""}, {"after_val", "共 12 件"},
                          {"username", "admin"}}));
}

TEST_F(OrdersTest, EachStatusAllowsOnlyItsOperations) {
  struct Case {
    const char* status;
    bool edit, remove, review;
  };
  // A rejected order can still be deleted, but neither edited nor reviewed again.
  const Case cases[] = {
      {"待审核", true, true, true},
      {"已审核", false, false, false},
      {"已驳回", false, true, false},
      {"已转波次", false, false, false},
  };
  const json edit = body(storeB, json::array({item(skuEighth, 1)}));
  const json approve = {{"action", "approve"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Each operation gets its own order, because one that succeeds would change or remove the row
    // the next one needs. The status is set by SQL, so no case has to reach it through the API.
    auto fresh = [&] {
      int64_t id = pendingOrder();
      EXPECT_TRUE(db::Exec("UPDATE order_h SET status=? WHERE id=?", {c.status, id}));
      return id;
    };
    Answer e = call("PUT", orderPath(fresh()), edit, admin);
    EXPECT_EQ(e.status, c.edit ? 200 : 400);
    if (!c.edit) {
      EXPECT_EQ(e.body["message"], "只有待审核的要货单可以编辑");
    }
    Answer d = del(orderPath(fresh()), admin);
    EXPECT_EQ(d.status, c.remove ? 200 : 400);
    if (!c.remove) {
      EXPECT_EQ(d.body["message"], "已审核或已转波次的要货单不能删除");
    }
    Answer r = call("POST", orderPath(fresh(), "/review"), approve, admin);
    EXPECT_EQ(r.status, c.review ? 200 : 400);
    if (!c.review) {
      EXPECT_EQ(r.body["message"], "该要货单不是待审核状态");
    }
  }
}

TEST_F(OrdersTest, EditRepricesReplacesLinesAndRecomputesLateness) {
  // Relies on the configured cut-off being earlier than 17:00.
  at("2030-03-10 17:00:00");
  int64_t id = submit(body(storeB, json::array({item(skuFrozen, 2)})));  // late: for 03-11
  // The price goes from 10 to 12.5 between submission and edit, so the amount shows which of the
  // two the edit used.
  ASSERT_TRUE(db::Exec("UPDATE sku SET price_deliver=12.5 WHERE id=?", {skuFrozen}));
  // Two days later the first session has run out, hence the new token. 09:00 is before the
  // cut-off, so the edit can clear the late mark.
  at("2030-03-12 09:00:00");
  admin = adminToken();

  // 2030-03-11 is the date the order already has, but it is refused because it now lies in the
  // past.
  Answer past = call("PUT", orderPath(id), body(storeB, json::array({item(skuFrozen, 1)}), "2030-03-11"), admin);
  EXPECT_EQ(past.status, 400);
  EXPECT_EQ(past.body["message"], "要货日期不能早于今天");
  // Editing has one message for a bad SKU or quantity, where creating has two.
  Answer bad = call("PUT", orderPath(id), body(storeB, json::array({item(skuFrozen, 1), item(skuOff, 1)})), admin);
  EXPECT_EQ(bad.body["message"], "要货明细存在无效商品或数量");
  Answer none = call("PUT", orderPath(id), body(storeB, json::array()), admin);
  EXPECT_EQ(none.body["message"], "请至少添加一条要货明细");

  // The body names the closed store, and the edit still succeeds: the store in the request is
  // neither refused nor stored.
  Answer ok = call("PUT", orderPath(id),
                   body(closed, json::array({item(skuFrozen, 3), item(skuEighth, 1)}), "", " 改过 "), admin);
  ASSERT_EQ(ok.status, 200) << ok.raw.body;
  EXPECT_EQ(ok.body["data"]["message"], "已保存");
  json h = rows("SELECT * FROM order_h WHERE id=?", {id})[0];
  EXPECT_EQ(h["store_id"], storeB);  // the store never changes
  EXPECT_EQ(h["order_date"], "2030-03-12");
  EXPECT_EQ(h["late_submit"], 0);
  // Still the time of the first submission, not that of the edit.
  EXPECT_EQ(h["submitted_at"], "2030-03-10 17:00:00");
  EXPECT_EQ(h["remark"], "改过");
  // The sum 37.625 is exact in binary and rounds up.
  EXPECT_DOUBLE_EQ(h["amount"].get<double>(), 37.63);  // 3 × 12.5 + 0.125
  EXPECT_EQ(h["total_qty"], 4);

  json items = get(orderPath(id), admin).body["data"]["items"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["price"], 12.5);
  // The replaced line stays in order_d, marked as deleted, while the API returns just the two new
  // ones.
  EXPECT_EQ(scalar("SELECT COUNT(1) FROM order_d WHERE order_id=? AND is_deleted=1", {id}), 1);
  EXPECT_EQ(scalar("SELECT after_val FROM sys_log WHERE module='门店要货' AND action='编辑'"), "共 4 件");
}

TEST_F(OrdersTest, DeleteHidesHeaderAndLines) {
  int64_t id = pendingOrder();
  ASSERT_EQ(del(orderPath(id), admin).body["data"]["message"], "已删除");
  // Deleting sets a flag on the header and its lines; the rows stay in the tables.
  EXPECT_EQ(scalar("SELECT is_deleted FROM order_h WHERE id=?", {id}), 1);
  EXPECT_EQ(scalar("SELECT COUNT(1) FROM order_d WHERE order_id=? AND is_deleted=0", {id}), 0);
  for (const char* method : {"GET", "DELETE", "PUT"}) {
    // The body is valid, so PUT is refused because the order is gone and not because of its
    // content.
    Answer a = call(method, orderPath(id), body(storeB, json::array({item(skuFrozen, 1)})), admin);
    EXPECT_EQ(a.status, 404) << method;
    EXPECT_EQ(a.body["message"], "要货单不存在");
  }
  json log = rows("SELECT before_val,after_val FROM sys_log WHERE module='门店要货' AND action='删除'");
  EXPECT_EQ(log, json::parse(R"([{"before_val":"待审核","after_val":"已删除"}])"));
}

TEST_F(OrdersTest, ReviewSetsStatusReviewerAndRemark) {
  const std::string dispatcher = loginAs("dispatch");
  int64_t kept = pendingOrder();
  // The action is matched with its case, so Approve is refused. The order stays pending, which the
  // approval further down needs.
  Answer bad = call("POST", orderPath(kept, "/review"), json{{"action", "Approve"}}, dispatcher);
  EXPECT_EQ(bad.body["message"], "审核操作不正确");
  Answer wrongType = call("POST", orderPath(kept, "/review"), json{{"action", 1}}, dispatcher);
  EXPECT_EQ(wrongType.body["message"], "提交的数据格式不正确");

  at("2030-03-10 11:30:00");
  // A remark of blanks counts as none, so the store's own remark stays. The rejection below
  // carries text, which is trimmed and replaces it.
  Answer ok = call("POST", orderPath(kept, "/review"), json{{"action", "approve"}, {"remark", "  "}}, dispatcher);
  ASSERT_EQ(ok.status, 200) << ok.raw.body;
  EXPECT_EQ(ok.body["data"]["message"], "审核完成");
  // reviewed_by holds the display name 调度员, not the login name dispatch.
  json h = rows("SELECT status,reviewed_by,reviewed_at,remark FROM order_h WHERE id=?", {kept})[0];
  EXPECT_EQ(h, (json{{"status", "已审核"}, {"reviewed_by", "调度员"}, {"reviewed_at", "2030-03-10 11:30:00"},
                     {"remark", "门店备注"}}));

  int64_t rejected = pendingOrder();
  call("POST", orderPath(rejected, "/review"), json{{"action", "reject"}, {"remark", " 数量过大 "}}, dispatcher);
  EXPECT_EQ(scalar("SELECT status FROM order_h WHERE id=?", {rejected}), "已驳回");
  EXPECT_EQ(scalar("SELECT remark FROM order_h WHERE id=?", {rejected}), "数量过大");
  // Leaving out 提交 drops the entries of the two submissions. The two refused reviews must not
  // appear either.
  json log = rows("SELECT action,before_val,after_val FROM sys_log WHERE module='门店要货' AND action<>'提交' ORDER BY id");
  EXPECT_EQ(log, json::parse(R"([{"action":"已审核","before_val":"待审核","after_val":"已审核"},
                                 {"action":"已驳回","before_val":"待审核","after_val":"已驳回"}])"));
}

TEST_F(OrdersTest, StoreAccountSeesAndOrdersOnlyForItsStore) {
  const std::string store = loginAs("store");
  int64_t own = submit(body(storeB, json::array({item(skuFrozen, 1)})), store);  // names another store
  // The account's own store, 1, takes the place of the one named in the body.
  EXPECT_EQ(scalar("SELECT store_id FROM order_h WHERE id=?", {own}), 1);
  int64_t other = pendingOrder(storeB);

  EXPECT_EQ(get(orderPath(own), store).status, 200);
  for (const char* method : {"GET", "PUT", "DELETE"}) {
    Answer a = call(method, orderPath(other), body(storeB, json::array({item(skuFrozen, 1)})), store);
    // Another store's order answers exactly like a missing one, so the reply does not reveal that
    // it exists.
    EXPECT_EQ(a.status, 404) << method;
    EXPECT_EQ(a.body["message"], "要货单不存在");
  }
  EXPECT_EQ(scalar("SELECT status FROM order_h WHERE id=? AND is_deleted=0", {other}), "待审核");

  json mine = get("/api/orders?page_size=200", store).body["data"];
  // Counted by SQL, because store 1 may have demonstration orders besides this one.
  EXPECT_EQ(mine["total"], scalar("SELECT COUNT(1) FROM order_h WHERE store_id=1 AND is_deleted=0"));
  for (const json& o : mine["list"]) EXPECT_EQ(o["store_id"], 1);
  // Asking for another store gives an empty list, neither an error nor the account's own orders.
  json asked = get("/api/orders?store_id=" + std::to_string(storeB), store).body["data"];
  EXPECT_EQ(asked["total"], 0);
  EXPECT_EQ(asked["list"], json::array());
}

TEST_F(OrdersTest, ListFiltersAndPages) {
  int64_t first = pendingOrder(storeB);
  int64_t second = pendingOrder(storeB);
  int64_t own = pendingOrder(1);
  // A different status for second lets the status filter tell apart two orders of the same store.
  ASSERT_TRUE(db::Exec("UPDATE order_h SET status='已驳回' WHERE id=?", {second}));
  const std::string secondNo = scalar("SELECT order_no FROM order_h WHERE id=?", {second}).get<std::string>();
  // Returns a copy of the data, since the answer itself ends with the call.
  auto list = [&](const std::string& query) {
    Answer a = get("/api/orders?" + query, admin);
    EXPECT_EQ(a.status, 200) << query;
    return a.body["data"];
  };
  auto ids = [](const json& data) {
    std::vector<int64_t> out;
    for (const json& o : data["list"]) out.push_back(o["id"]);
    return out;
  };
  const std::string b = std::to_string(storeB);

  EXPECT_EQ(ids(list("store_id=" + b)), (std::vector<int64_t>{second, first}));  // newest first
  EXPECT_EQ(ids(list("keyword=%20乙号%20")), (std::vector<int64_t>{second, first}));
  // Without its first three characters, MD-, the number must still be found, so the keyword
  // matches inside it.
  EXPECT_EQ(ids(list("keyword=" + secondNo.substr(3))), (std::vector<int64_t>{second}));
  EXPECT_EQ(ids(list("store_id=" + b + "&status=待审核")), (std::vector<int64_t>{first}));
  EXPECT_EQ(ids(list("line_id=" + std::to_string(lineB) + "&order_date=2030-03-10")),
            (std::vector<int64_t>{second, first}));
  // A line_id that is not a number matches nothing, whereas the 0 tested below means no filter.
  EXPECT_EQ(list("line_id=abc")["total"], 0);
  const json all = list("");
  EXPECT_EQ(list("keyword=%20%20")["total"], all["total"]);
  EXPECT_EQ(list("line_id=0&store_id=0")["total"], all["total"]);
  EXPECT_EQ(all["total"], scalar("SELECT COUNT(1) FROM order_h WHERE is_deleted=0"));

  // Newest first with one row a page puts first on page 2, while total still counts both.
  json paged = list("page=2&page_size=1&store_id=" + b);
  EXPECT_EQ(ids(paged), (std::vector<int64_t>{first}));
  EXPECT_EQ(paged["total"], 2);
  EXPECT_EQ(list("page_size=1000")["page_size"], 200);
  // own was created last for store 1, so it leads the list even when that store has older orders.
  json row = list("store_id=1&page_size=1")["list"][0];
  EXPECT_EQ(row["id"], own);
  EXPECT_TRUE(row.contains("store_no") && row.contains("line_name") && row.contains("late_submit"));
}

TEST_F(OrdersTest, ExportCoversTheFilteredScope) {
  // Past the cut-off, late and own move to 2030-03-11 and are marked late; ahead asks for that
  // date itself and is not. All three therefore match the date filter.
  at("2030-03-10 16:30:00");
  int64_t late = submit(body(storeB, json::array({item(skuEighth, 2), item(skuFrozen, 1)}), "", "晚到"));
  int64_t own = pendingOrder(1);
  int64_t ahead = submit(body(storeB, json::array({item(skuFrozen, 1)}), "2030-03-11"));
  ASSERT_TRUE(db::Exec("UPDATE order_h SET status='已审核' WHERE id IN (?,?,?)", {late, own, ahead}));
  ASSERT_TRUE(db::Exec("UPDATE order_h SET reviewed_by='调度员' WHERE id=?", {late}));

  // keyword and store_id are not export filters
  Answer a = get("/api/orders/export?status=已审核&order_date=2030-03-11&keyword=无此单&store_id=1", admin);
  ASSERT_EQ(a.status, 200) << a.raw.body;
  EXPECT_EQ(a.raw.header("Content-Disposition"), "attachment; filename=\"门店要货单.xlsx\"");
  const json sheet = inspectWorkbook(a.raw.body)["rows"];
  // The header and the three orders: store_id=1 would have left one, and the keyword none.
  ASSERT_EQ(sheet.size(), 4u);
  std::vector<std::string> headers;
  for (const json& cell : sheet[0]) headers.push_back(cell["value"]);
  EXPECT_EQ(headers, (std::vector<std::string>{"要货单号", "要货日期", "门店编号", "门店", "线路", "总件数", "冷链件数",
                                               "常温件数", "金额", "状态", "超时补交", "提交时间", "审核人", "备注"}));
  EXPECT_EQ(sheet[1][10]["value"], "否");  // newest first: the order asked for tomorrow
  // The order submitted first comes last; it is the one with a reviewer and a remark.
  const json& r = sheet[3];
  EXPECT_EQ(r[0]["value"], scalar("SELECT order_no FROM order_h WHERE id=?", {late}));
  EXPECT_EQ(r[1]["value"], "2030-03-11");
  EXPECT_EQ(r[2]["value"], "TS-B");
  EXPECT_EQ(r[3]["value"], "试点乙号");
  EXPECT_EQ(r[4]["value"], "测线乙");
  EXPECT_EQ(r[5]["value"], 3);
  EXPECT_EQ(r[6]["value"], 1);
  EXPECT_EQ(r[7]["value"], 2);
  // 2 × 0.125 + 10, written as a number and not as text.
  EXPECT_EQ(r[8]["value"], 10.25);
  EXPECT_EQ(r[8]["type"], "n");
  EXPECT_EQ(r[9]["value"], "已审核");
  EXPECT_EQ(r[10]["value"], "是");
  EXPECT_EQ(r[11]["value"], "2030-03-10 16:30:00");
  EXPECT_EQ(r[12]["value"], "调度员");
  EXPECT_EQ(r[13]["value"], "晚到");

  // The store account exports its own store only (its role lacks the export permission by default).
  ASSERT_TRUE(db::Exec("UPDATE sys_role SET permissions=json_insert(permissions,'$[#]','order.export') WHERE code='store'"));
  // The login follows the role update, so the session starts with the new permission in place.
  Answer mine = get("/api/orders/export?status=已审核&order_date=2030-03-11", loginAs("store"));
  ASSERT_EQ(mine.status, 200) << mine.raw.body;
  const json ownRows = inspectWorkbook(mine.raw.body)["rows"];
  // The header and own; the two orders of storeB match the filters but stay out.
  ASSERT_EQ(ownRows.size(), 2u);
  EXPECT_EQ(ownRows[1][0]["value"], scalar("SELECT order_no FROM order_h WHERE id=?", {own}));
}

TEST_F(OrdersTest, SimultaneousSubmissionsAreAllStoredWithDistinctNumbers) {
  const json before = scalar("SELECT COUNT(1) FROM order_h");
  constexpr int kThreads = 64;
  // Sized beforehand, so each thread writes to its own element and the vector does not move while
  // they run.
  std::vector<Answer> answers(kThreads);
  std::vector<std::thread> threads;
  std::latch start(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    // i is copied because the loop goes on changing it. The other names are taken by reference and
    // outlive the threads, which are joined below.
    threads.emplace_back([&, i] {
      // Holds each thread until all 64 have arrived, so that the requests overlap as much as
      // possible.
      start.arrive_and_wait();
      answers[i] = call("POST", "/api/orders", body(storeB, json::array({item(skuFrozen, i + 1)})), admin);
    });
  }
  for (auto& t : threads) t.join();
  // A number given out twice would collapse into one entry and leave the set smaller than 64.
  std::set<std::string> numbers;
  for (const Answer& a : answers) {
    ASSERT_EQ(a.status, 200) << a.raw.body;
    numbers.insert(a.body["data"]["order_no"].get<std::string>());
  }
  EXPECT_EQ(numbers.size(), static_cast<size_t>(kThreads));
  EXPECT_EQ(scalar("SELECT COUNT(1) FROM order_h").get<int64_t>(), before.get<int64_t>() + kThreads);
  // storeB is new in this test, so its orders are just these 64, and each must have its lines.
  EXPECT_EQ(scalar("SELECT COUNT(DISTINCT order_id) FROM order_d WHERE order_id IN (SELECT id FROM order_h "
                   "WHERE store_id=?)",
                   {storeB}),
            kThreads);
}

TEST_F(OrdersTest, OfTwoSimultaneousReviewsExactlyOneSucceeds) {
  // Which request gets there first varies from run to run, so the race is repeated with a new
  // order each time.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    int64_t id = pendingOrder();
    Answer approve, reject;
    auto review = [&](Answer& out, const char* action) {
      out = call("POST", orderPath(id, "/review"), json{{"action", action}}, admin);
    };
    // std::thread copies its arguments; std::ref makes the answer land in the variable that is
    // read after join().
    std::thread a(review, std::ref(approve), "approve");
    std::thread b(review, std::ref(reject), "reject");
    a.join();
    b.join();
    // Two unequal booleans mean that exactly one review succeeded.
    ASSERT_NE(approve.status == 200, reject.status == 200) << approve.raw.body << reject.raw.body;
    const Answer& loser = approve.status == 200 ? reject : approve;
    EXPECT_EQ(loser.status, 400);
    EXPECT_EQ(loser.body["message"], "该要货单不是待审核状态");
    EXPECT_EQ(scalar("SELECT status FROM order_h WHERE id=?", {id}), approve.status == 200 ? "已审核" : "已驳回");
    // The review that lost must leave no log entry.
    EXPECT_EQ(scalar("SELECT COUNT(1) FROM sys_log WHERE target=(SELECT order_no FROM order_h WHERE id=?) "
                     "AND action IN ('已审核','已驳回')",
                     {id}),
              1);
  }
}

}  // namespace
}  // namespace tv::test
