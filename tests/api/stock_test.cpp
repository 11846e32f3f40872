/*
 * Checks receipts, issues and stocktakes over the HTTP interface, together with the batch list,
 * its expiry states and the workbook export, on a clock pinned to a fixed day. Batches are usually
 * inserted straight into the table, so the movements and log entries found afterwards come from
 * the request under test. Accepted requests are compared with the batch quantities and the
 * stock_flow rows, refused ones with a dump of the tables taken beforehand. The last two tests
 * start several threads from a latch to make requests overlap.
 */
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>

#include "database/database.h"
#include "server/domain/stock_out.h"
#include "support/pinned_clock.h"
#include "support/workbook.h"

namespace tv::test {
namespace {

int64_t insert(const std::string& sql, const db::Args& args = {}) {
  auto r = db::Exec(sql, args);
  EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message);
  return r ? r->lastInsertId : 0;
}

struct BatchSetup {
  std::string expire;
  int64_t qty;
};

// Today is 2026-12-21 10:00 (the pinned clock).
class StockTest : public PinnedApiTest {
 protected:
  void SetUp() override {
    PinnedApiTest::SetUp();
    admin = adminToken();
    sku = newSku("TK-S1", "测品冷奶");
  }

  static int64_t newSku(const std::string& no, const std::string& name) {
    // The delivery price of 12.5 is what a receipt with price 0 and a surplus batch are expected
    // to take over.
    return insert("INSERT INTO sku(sku_no,name,temp_layer,category,price_deliver) VALUES(?,?,'冷藏','乳品',12.5)",
                  {no, name});
  }
  static int64_t batch(int64_t skuId, const std::string& expire, int64_t qty, const std::string& no = "B1") {
    // Price 8 differs from the SKU's 12.5, so a result shows which of the two it came from. The
    // direct insert also skips the date checks of a receipt, which the expiry test needs for its
    // malformed dates.
    return insert("INSERT INTO stock(sku_id,batch_no,expire_date,qty,price,location) VALUES(?,?,?,?,8,'冷藏区')",
                  {skuId, no, expire, qty});
  }
  static json quantities(int64_t skuId) {
    json out = json::array();
    for (const json& r : rows("SELECT qty FROM stock WHERE sku_id=? ORDER BY id", {skuId})) out.push_back(r["qty"]);
    return out;
  }
  // Everything a stock refusal must leave untouched.
  static std::string stockState() {
    return rows("SELECT * FROM stock").dump() + rows("SELECT * FROM stock_flow").dump() +
           rows("SELECT * FROM inventory_check").dump() + rows("SELECT * FROM sys_log").dump();
  }
  Answer post(const std::string& path, const json& body) { return call("POST", "/api/stock/" + path, body, admin); }
  Answer count(int64_t skuId, int64_t actual) {
    return post("check", {{"sku_id", skuId}, {"actual_qty", actual}, {"reason", " 月末盘点 "}});
  }

  std::string admin;
  int64_t sku = 0;
};

TEST_F(StockTest, DeductionTakesEarliestExpiryFirst) {
  struct Case {
    std::string label;
    std::vector<BatchSetup> batches;  // in receipt order
    int64_t take;
    json left;
  };
  // In the first case 8 pieces leave: 5 from January empty that batch, 3 from March leave 2, and
  // the undated 20 are not touched. left lists the rest in receipt order, hence 2, 0, 20.
  const std::vector<Case> cases = {
      {"dated before undated, earlier date first", {{"2027-03-01", 5}, {"2027-01-15", 5}, {"", 20}}, 8, {2, 0, 20}},
      {"same date in receipt order", {{"2027-01-01", 3}, {"2027-01-01", 3}}, 4, {0, 2}},
      {"expired batch first", {{"2027-01-10", 5}, {"2026-11-30", 2}}, 3, {4, 0}},
      {"empty batches skipped, undated last", {{"", 5}, {"2026-01-01", 0}, {"2028-01-01", 5}}, 6, {4, 0, 0}},
      {"the whole book empties every batch", {{"", 4}, {"2027-05-01", 6}}, 10, {0, 0}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ++n;
    const int64_t id = newSku("TK-D" + std::to_string(n), "测品排序" + std::to_string(n));
    int64_t book = 0;
    for (const BatchSetup& b : c.batches) {
      batch(id, b.expire, b.qty);
      book += b.qty;
    }
    // Deduction is reached through a count that falls short by take: with 30 booked and 8 to take,
    // 22 is reported and diff is -8.
    Answer a = count(id, book - c.take);
    ASSERT_EQ(a.status, 200) << a.raw.body;
    EXPECT_EQ(a.body["data"]["diff"], -c.take);
    EXPECT_EQ(quantities(id), c.left);
    // One movement covers the whole shortfall even when several batches gave pieces, so it carries
    // the word FIFO in place of a batch number and task_id 0.
    EXPECT_EQ(rows("SELECT type,qty,batch_no,task_id,operator,remark FROM stock_flow WHERE sku_id=?", {id}),
              json::parse(R"([{"type":"盘亏","qty":)" + std::to_string(-c.take) +
                          R"(,"batch_no":"FIFO","task_id":0,"operator":"系统管理员","remark":"月末盘点"}])"));
  }
}

TEST_F(StockTest, DeductionBeyondTheBookChangesNothing) {
  batch(sku, "2027-01-01", 3);
  batch(sku, "", 2);
  const std::string before = stockState();
  auto tx = db::Begin();
  ASSERT_TRUE(tx);
  // Asks for 6 when the batches hold 3 + 2 = 5. The function works inside the caller's
  // transaction, so the caller decides whether to commit.
  auto out = domain::applyStockOut(*tx, {sku, 6, "出库", 7, "拣货员", "拣货出库"});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().status, 400);
  EXPECT_EQ(out.error().message, "测品冷奶 库存不足（可用 5 件）");
  auto unknown = domain::applyStockOut(*tx, {999999, 1, "出库", 7, "拣货员", "拣货出库"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "商品不存在，无法扣减库存");
  // A commit, unlike a rollback, would save any pieces taken before the refusal and so expose them
  // in the comparison.
  ASSERT_TRUE(tx->Commit());
  EXPECT_EQ(stockState(), before);
}

TEST_F(StockTest, RefusalsWriteNothing) {
  const int64_t id = batch(sku, "2027-01-01", 5);
  // One more than a signed 32-bit integer holds; the receipt test shows that 2147483647 is
  // accepted.
  const json overInt32 = int64_t{2147483648};
  struct Case {
    std::string path;
    json body;
    int status;
    std::string message;
  };
  // 2027-1-5 lacks the zero padding and 2027-02-30 has the right shape but names no real day; both
  // count as a bad format. The issue of 6 is one more than the batch holds.
  const std::vector<Case> cases = {
      {"in", "not json", 400, "提交的数据格式不正确"},
      {"in", {{"sku_id", sku}, {"qty", "5"}}, 400, "提交的数据格式不正确"},
      {"in", {{"sku_id", sku}, {"qty", overInt32}}, 400, "提交的数据格式不正确"},
      {"in", {{"sku_id", 0}, {"qty", 5}}, 400, "请选择商品并填写入库数量"},
      {"in", {{"sku_id", sku}, {"qty", 0}}, 400, "请选择商品并填写入库数量"},
      {"in", {{"sku_id", sku}, {"qty", 5}, {"expire_date", "2027-1-5"}}, 400, "到期日期格式不正确"},
      {"in", {{"sku_id", sku}, {"qty", 5}, {"expire_date", "2027-02-30"}}, 400, "到期日期格式不正确"},
      {"in", {{"sku_id", sku}, {"qty", 5}, {"expire_date", "明年"}}, 400, "到期日期格式不正确"},
      {"in", {{"sku_id", 999999}, {"qty", 5}}, 400, "商品不存在"},
      {"out", {{"stock_id", id}, {"qty", overInt32}}, 400, "提交的数据格式不正确"},
      {"out", {{"stock_id", 0}, {"qty", 1}}, 400, "请选择库存批次并填写出库数量"},
      {"out", {{"stock_id", id}, {"qty", 0}}, 400, "请选择库存批次并填写出库数量"},
      {"out", {{"stock_id", 999999}, {"qty", 1}}, 404, "库存批次不存在"},
      {"out", {{"stock_id", id}, {"qty", 6}}, 400, "该批次库存不足，可用 5 件"},
      {"check", {{"sku_id", sku}, {"actual_qty", overInt32}}, 400, "提交的数据格式不正确"},
      {"check", {{"sku_id", sku}, {"actual_qty", -1}}, 400, "请选择商品并填写正确的实盘数量"},
      {"check", {{"sku_id", 0}, {"actual_qty", 1}}, 400, "请选择商品并填写正确的实盘数量"},
      {"check", {{"sku_id", 999999}, {"actual_qty", 1}}, 400, "商品不存在"},
  };
  const std::string before = stockState();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body.dump());
    Answer a = c.body.is_string() ? call("POST", "/api/stock/" + c.path, c.body.get<std::string>(), admin)
                                  : post(c.path, c.body);
    EXPECT_EQ(a.status, c.status) << a.raw.body;
    EXPECT_EQ(a.body["message"], c.message);
    EXPECT_EQ(stockState(), before);
  }
}

TEST_F(StockTest, ReceiptAndIssueBookEveryMovement) {
  Answer in = post("in", {{"sku_id", sku},
                          {"batch_no", " B20261221 "},
                          {"expire_date", " 2027-01-05 "},
                          {"qty", 2147483647},
                          {"price", 0},
                          {"location", " 冷藏区 A-01 "}});
  ASSERT_EQ(in.status, 200) << in.raw.body;
  EXPECT_EQ(in.body["data"]["message"], "入库成功");
  json stored = rows("SELECT batch_no,expire_date,qty,price,location FROM stock WHERE sku_id=?", {sku});
  // Batch number, date and location lose their outer blanks, and the price of 0 is replaced by the
  // SKU's delivery price.
  EXPECT_EQ(stored, json::parse(R"([{"batch_no":"B20261221","expire_date":"2027-01-05","qty":2147483647,
                                     "price":12.5,"location":"冷藏区 A-01"}])"));
  const int64_t id = scalar("SELECT id FROM stock WHERE sku_id=?", {sku});

  Answer out = post("out", {{"stock_id", id}, {"qty", 2147483647}, {"reason", " 报损 "}});
  ASSERT_EQ(out.status, 200) << out.raw.body;
  EXPECT_EQ(out.body["data"]["message"], "出库成功");
  EXPECT_EQ(quantities(sku), json::array({0}));
  // Movements are signed: the issue is negative and the two add up to the stock of 0. The receipt
  // gave no reason and gets a standard remark.
  EXPECT_EQ(rows("SELECT type,qty,batch_no,operator,remark FROM stock_flow WHERE sku_id=? ORDER BY id", {sku}),
            json::parse(R"([{"type":"入库","qty":2147483647,"batch_no":"B20261221","operator":"系统管理员","remark":"商品入库"},
                            {"type":"出库","qty":-2147483647,"batch_no":"B20261221","operator":"系统管理员","remark":"报损"}])"));
  EXPECT_EQ(rows("SELECT action,target,after_val FROM sys_log WHERE module='库存管理' ORDER BY id"),
            json::parse(R"([{"action":"入库","target":"测品冷奶","after_val":"入库 2147483647 件"},
                            {"action":"出库","target":"测品冷奶","after_val":"出库 2147483647 件"}])"));

  // The emptied batch stays listed; one more piece is refused.
  Answer list = call("GET", "/api/stock?keyword=B20261221", "", admin);
  ASSERT_EQ(list.body["data"]["total"], 1);
  EXPECT_EQ(list.body["data"]["list"][0]["qty"], 0);
  EXPECT_EQ(post("out", {{"stock_id", id}, {"qty", 1}}).body["message"], "该批次库存不足，可用 0 件");
}

TEST_F(StockTest, CountBringsTheBookToTheCountedFigure) {
  struct Case {
    std::string label;
    std::vector<int64_t> batches;
    int64_t actual;
    int64_t diff;
    json left;  // batch quantities after the count, a surplus batch last
  };
  // diff is the counted figure minus the book: 2 - 7 = -5 takes 3 from the first batch and 2 from
  // the second, leaving 0 and 2, while 10 - 7 = 3 adds a new batch of 3 and leaves the old ones
  // alone. json::array() is written out because an empty brace would make a null.
  const std::vector<Case> cases = {
      {"equal to the book", {3, 4}, 7, 0, {3, 4}},
      {"above the book", {3, 4}, 10, 3, {3, 4, 3}},
      {"below the book", {3, 4}, 2, -5, {0, 2}},
      {"zero empties every batch", {3, 4}, 0, -7, {0, 0}},
      {"no batches, counted stock", {}, 5, 5, {5}},
      {"no batches, nothing counted", {}, 0, 0, json::array()},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ++n;
    const int64_t id = newSku("TK-C" + std::to_string(n), "测品盘点" + std::to_string(n));
    int64_t book = 0;
    for (int64_t q : c.batches) {
      batch(id, "2027-02-01", q);
      book += q;
    }
    Answer a = count(id, c.actual);
    ASSERT_EQ(a.status, 200) << a.raw.body;
    EXPECT_EQ(a.body["data"], json({{"message", "盘点完成"}, {"diff", c.diff}}));
    EXPECT_EQ(quantities(id), c.left);
    json check = rows("SELECT check_no,book_qty,actual_qty,diff_qty,reason,operator,status FROM inventory_check "
                      "WHERE sku_id=?",
                      {id});
    ASSERT_EQ(check.size(), 1u);
    // Each case makes one count, so the nth case gets number n, padded to four digits. A count
    // that changes nothing draws a number as well.
    EXPECT_EQ(check[0]["check_no"], "PD-20261221-" + std::string(n < 10 ? "000" : "00") + std::to_string(n));
    EXPECT_EQ(check[0]["book_qty"], book);
    EXPECT_EQ(check[0]["actual_qty"], c.actual);
    EXPECT_EQ(check[0]["diff_qty"], c.diff);
    EXPECT_EQ(check[0]["reason"], "月末盘点");
    EXPECT_EQ(check[0]["status"], "已完成");
    EXPECT_EQ(scalar("SELECT after_val FROM sys_log WHERE action='盘点' ORDER BY id DESC LIMIT 1"),
              "实盘 " + std::to_string(c.actual) + "，差异 " + std::to_string(c.diff));
    if (c.diff > 0) {
      // The surplus batch is undated, is named after the day of the count and takes the SKU's
      // price of 12.5, not the 8 of the existing batches.
      EXPECT_EQ(rows("SELECT batch_no,expire_date,price,location FROM stock WHERE sku_id=? ORDER BY id DESC LIMIT 1",
                     {id})[0],
                json::parse(R"({"batch_no":"PD-2026-12-21","expire_date":"","price":12.5,"location":"盘点调整"})"));
      EXPECT_EQ(rows("SELECT type,qty,batch_no FROM stock_flow WHERE sku_id=?", {id}),
                json::parse(R"([{"type":"盘盈","qty":)" + std::to_string(c.diff) + R"(,"batch_no":"PD-2026-12-21"}])"));
    }
    // A count that matches the book leaves a check record and a log entry but no movement.
    if (c.diff == 0) {
      EXPECT_EQ(scalar("SELECT COUNT(1) FROM stock_flow WHERE sku_id=?", {id}), 0);
    }
  }
  Answer history = call("GET", "/api/stock/checks", "", admin);
  ASSERT_EQ(history.status, 200);
  EXPECT_EQ(history.body["data"].size(), cases.size());
  EXPECT_EQ(history.body["data"][0]["sku_name"], "测品盘点6");
}

TEST_F(StockTest, ExpiryStatesFollowTheClock) {
  struct Row {
    std::string expire;
    int64_t qty;
    json daysLeft;
    std::string status;
    bool alert;
  };
  // The expected days fit full 24-hour spans from the clock to the start of the expiry date, cut
  // toward zero. From 10:00 on the 21st to the 28th is 6 days 14 hours, so 6; to the 22nd is 14
  // hours, so 0; back to the 20th is 34 hours, so -1. Values from 0 to 6 are near expiry, 7 is
  // normal, and an empty or malformed date has no figure.
  const std::vector<Row> table = {
      {"2026-12-20", 3, -1, "已过期", true},
      {"2026-12-20", 0, -1, "已过期", false},  // emptied: no alert
      {"2026-12-21", 3, 0, "临期", true},
      {"2026-12-22", 3, 0, "临期", true},
      {"2026-12-28", 3, 6, "临期", true},
      {"2026-12-29", 3, 7, "正常", false},
      {"", 3, nullptr, "正常", false},
      {"2026-12-5", 3, nullptr, "正常", false},  // older rows that are not a date
      {"1999", 3, nullptr, "正常", false},
  };
  std::vector<int64_t> ids;
  for (const Row& r : table) ids.push_back(batch(sku, r.expire, r.qty, "EXP" + r.expire));

  auto listed = [&](const std::string& query) {
    Answer a = call("GET", "/api/stock?keyword=EXP&page_size=50" + query, "", admin);
    EXPECT_EQ(a.status, 200) << a.raw.body;
    std::map<int64_t, json> byId;
    for (const json& row : a.body["data"]["list"]) byId[row["id"].get<int64_t>()] = row;
    return byId;
  };
  auto all = listed("");
  auto alerts = listed("&alert=1");
  // alert=yes does not switch the filter on and returns the whole table.
  EXPECT_EQ(listed("&alert=yes").size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].expire + " qty " + std::to_string(table[i].qty));
    ASSERT_TRUE(all.count(ids[i]));
    EXPECT_EQ(all[ids[i]]["days_left"], table[i].daysLeft);
    EXPECT_EQ(all[ids[i]]["expiry_status"], table[i].status);
    EXPECT_EQ(all[ids[i]]["sku_no"], "TK-S1");
    EXPECT_EQ(alerts.count(ids[i]) == 1, table[i].alert);
  }

  // A day later the batch due in eight days turns near-expiry and today's batch is expired.
  db::SetClock([] { return localTime(2026, 12, 22, 23, 0); });
  // A new token is drawn under the moved clock, so the request does not hinge on how long the
  // first one, now 37 hours old, stays valid.
  admin = adminToken();
  auto later = listed("");
  // ids[2] is the batch dated the 21st, 47 hours back at 23:00 on the 22nd; ids[5] is dated the
  // 29th, 6 days and 1 hour ahead.
  EXPECT_EQ(later[ids[2]]["expiry_status"], "已过期");
  EXPECT_EQ(later[ids[2]]["days_left"], -1);
  EXPECT_EQ(later[ids[5]]["expiry_status"], "临期");
  EXPECT_EQ(later[ids[5]]["days_left"], 6);
}

TEST_F(StockTest, ExportListsEveryBatchWhateverTheFilters) {
  batch(sku, "2026-12-20", 4, "EXP-OLD");
  batch(sku, "", 9, "EXP-NEW");
  // Neither the keyword nor the alert flag fits the undated EXP-NEW batch, yet its row is
  // expected.
  Answer a = call("GET", "/api/stock/export?keyword=nothing&alert=1", "", admin);
  ASSERT_EQ(a.status, 200) << a.raw.body;
  EXPECT_EQ(a.raw.header("Content-Disposition"), "attachment; filename=\"库存台账.xlsx\"");
  json book = inspectWorkbook(a.raw.body);
  ASSERT_EQ(book["rows"].size(), 1 + scalar("SELECT COUNT(1) FROM stock").get<size_t>());
  json header = json::array(), newest = json::array();
  for (const json& cell : book["rows"][0]) header.push_back(cell["value"]);
  for (const json& cell : book["rows"][1]) newest.push_back(cell["value"]);
  EXPECT_EQ(header, json::parse(R"(["商品编号","商品名称","温层","批次","效期","库存数量","单价","库位","效期状态"])"));
  EXPECT_EQ(newest, json::parse(R"(["TK-S1","测品冷奶","冷藏","EXP-NEW",null,9,8,"冷藏区","正常"])"));
  EXPECT_EQ(book["rows"][2][8]["value"], "已过期");
}

TEST_F(StockTest, SimultaneousIssuesNeverTakeABatchBelowZero) {
  const int64_t id = batch(sku, "2027-01-01", 10);
  constexpr int kThreads = 8;
  // Sized beforehand so that each thread writes its own element and needs no lock; the answers are
  // read after the joins.
  std::vector<Answer> answers(kThreads);
  std::vector<std::thread> threads;
  std::latch start(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      answers[i] = post("out", {{"stock_id", id}, {"qty", 3}});
    });
  }
  for (auto& t : threads) t.join();
  int issued = 0;
  for (const Answer& a : answers) {
    if (a.status == 200) {
      ++issued;
      continue;
    }
    EXPECT_EQ(a.status, 400);
    EXPECT_TRUE(a.body["message"].get<std::string>().starts_with("该批次库存不足，可用 ")) << a.raw.body;
  }
  // Three issues of 3 fit into 10 and leave 1. The movements must add up to -9, so a refused
  // request booked nothing.
  EXPECT_EQ(issued, 3);
  EXPECT_EQ(quantities(sku), json::array({1}));
  EXPECT_EQ(scalar("SELECT SUM(qty) FROM stock_flow WHERE sku_id=?", {sku}), -9);
}

TEST_F(StockTest, SimultaneousCountsDrawDistinctNumbers) {
  batch(sku, "2027-01-01", 10);
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  std::latch start(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      EXPECT_EQ(count(sku, i).status, 200);
    });
  }
  for (auto& t : threads) t.join();
  // Eight distinct numbers also prove that eight records exist. The final stock depends on which
  // count ran last, so it is not compared.
  EXPECT_EQ(scalar("SELECT COUNT(DISTINCT check_no) FROM inventory_check WHERE sku_id=?", {sku}), kThreads);
}

}  // namespace
}  // namespace tv::test
