/*
 * Tests the confirmation of pick lists: what it takes from stock, how it moves the task, what it
 * refuses, and which picks an account bound to a line can see. SetUp stocks two SKUs, newPick
 * takes an order through wave and assignment to a pick list, and confirm posts figures for its
 * lines. The tests then compare pick, stock, stock_flow and task rows, or use written() to show
 * that a refusal changed nothing. Stock is shared by all picks within a test, so tests that make
 * several have to account for what earlier ones took.
 */
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "support/wave_fixture.h"
#include "support/workbook.h"

namespace tv::test {
namespace {

struct PickList {
  int64_t id = 0;
  int64_t taskId = 0;
  std::vector<int64_t> items;  // in id order: the ambient SKU, then the second one
};

// Builds one entry of the confirm body. The two figures must add up to the planned quantity, 5 for
// items[0] and 4 for items[1]; the helper does not check this, so tests can break the rule on
// purpose.
json line(int64_t id, int64_t done, int64_t shortQty) {
  return {{"id", id}, {"qty_done", done}, {"qty_short", shortQty}};
}

class PicksTest : public WaveFixture {
 protected:
  void SetUp() override {
    WaveFixture::SetUp();
    // Same temperature layer as the wave that newPick looks up, so both SKUs end up on one pick
    // list.
    second = sku("TK-P2", "测品纸巾", "常温", "日化", 1, 0.01);
    van = insertRow("INSERT INTO vehicle(plate,temp_layer,capacity_kg,volume_m3) VALUES('测P·0001','常温',0,0)");
    driver = insertRow("INSERT INTO driver(driver_no,name) VALUES('TSJ-P','测司机')");
    insertRow("INSERT INTO stock(sku_id,batch_no,qty) VALUES(?,'P-A',100)", {ambient});
    // The undated batch goes in first and the dated one second, so taking stock in insertion order
    // would give a different result from taking the dated batch first.
    insertRow("INSERT INTO stock(sku_id,batch_no,expire_date,qty) VALUES(?,'P-B1','',10)", {second});
    insertRow("INSERT INTO stock(sku_id,batch_no,expire_date,qty) VALUES(?,'P-B2','2027-01-01',10)", {second});
  }

  // An order of 5 + 4 pieces turned into a wave, a task and its pick list.
  PickList newPick(int64_t store = 0) {
    // The counter gives each call its own shift name, so waveOf finds the wave of this order and
    // not one from an earlier call.
    static int seq = 0;
    const std::string shift = "拣货" + std::to_string(++seq);
    order(store ? store : storeA1, {{ambient, 5}, {second, 4}});
    EXPECT_EQ(generate(shift).status, 200);
    // The line follows from the store, so a pick for storeB is assigned from the wave of its own
    // line.
    const int64_t line = scalar("SELECT line_id FROM store WHERE id=?", {store ? store : storeA1});
    Answer a = call("POST", "/api/tasks/assign",
                    json{{"wave_id", waveOf(line, "常温", shift)}, {"vehicle_id", van}, {"driver_id", driver}}, admin);
    // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
    EXPECT_EQ(a.status, 200) << a.raw.body;
    PickList p;
    p.taskId = a.body["data"]["task_id"];
    p.id = scalar("SELECT id FROM pick WHERE task_id=?", {p.taskId});
    for (const json& r : rows("SELECT id FROM pick_item WHERE pick_id=? ORDER BY id", {p.id})) p.items.push_back(r["id"]);
    return p;
  }
  // An empty token means the admin. An empty picker name is sent as such, and the pick then stores
  // the name of the confirming user.
  Answer confirm(const PickList& p, json items, const std::string& picker = "", const std::string& token = "") {
    return call("POST", "/api/picks/" + std::to_string(p.id) + "/confirm",
                json{{"items", std::move(items)}, {"picker_name", picker}}, token.empty() ? admin : token);
  }
  // Quantities come in order of insertion, so for the second SKU the array reads P-B1, then P-B2.
  static json stockOf(int64_t skuId) {
    json out = json::array();
    for (const json& r : rows("SELECT qty FROM stock WHERE sku_id=? ORDER BY id", {skuId})) out.push_back(r["qty"]);
    return out;
  }
  static json pickRow(const PickList& p) {
    return rows("SELECT picker_name,qty_done,qty_short,status FROM pick WHERE id=?", {p.id})[0];
  }
  static std::string taskStatus(const PickList& p) {
    return scalar("SELECT status FROM task WHERE id=?", {p.taskId}).get<std::string>();
  }
  // Joins the contents of six tables into one string. Take it after all preparation and just
  // before the request; an equal string afterwards means no stock, flow, pick, task or log row
  // changed.
  static std::string written() {
    return rows("SELECT * FROM stock").dump() + rows("SELECT * FROM stock_flow").dump() +
           rows("SELECT * FROM pick").dump() + rows("SELECT * FROM pick_item").dump() +
           rows("SELECT * FROM task").dump() + rows("SELECT * FROM sys_log").dump();
  }

  int64_t second = 0, van = 0, driver = 0;
};

TEST_F(PicksTest, AFullPickDeductsEveryPieceAndMovesTheTask) {
  const PickList p = newPick();
  Answer a = confirm(p, {line(p.items[0], 5, 0), line(p.items[1], 4, 0)});
  ASSERT_EQ(a.status, 200) << a.raw.body;
  EXPECT_EQ(a.body["data"], json({{"message", "拣货完成"}, {"qty_done", 9}, {"qty_short", 0}}));
  EXPECT_EQ(pickRow(p), json({{"picker_name", "系统管理员"}, {"qty_done", 9}, {"qty_short", 0}, {"status", "已完成"}}));
  EXPECT_EQ(taskStatus(p), "待装车");
  EXPECT_EQ(stockOf(ambient), json::array({95}));
  EXPECT_EQ(stockOf(second), json::array({10, 6})) << "the dated batch goes first";
  // The flow has one negative row for each pick line, with "FIFO" in place of the batch the pieces
  // came from.
  EXPECT_EQ(rows("SELECT sku_id,type,qty,batch_no,task_id,operator,remark FROM stock_flow WHERE task_id=? ORDER BY id",
                 {p.taskId}),
            json::array({{{"sku_id", ambient}, {"type", "出库"}, {"qty", -5}, {"batch_no", "FIFO"},
                          {"task_id", p.taskId}, {"operator", "系统管理员"}, {"remark", "拣货出库"}},
                         {{"sku_id", second}, {"type", "出库"}, {"qty", -4}, {"batch_no", "FIFO"},
                          {"task_id", p.taskId}, {"operator", "系统管理员"}, {"remark", "拣货出库"}}}));
  EXPECT_EQ(rows("SELECT module,after_val FROM sys_log WHERE action='拣货确认'"),
            json::parse(R"([{"module":"拣货管理","after_val":"拣货 9 件，缺品 0 件"}])"));

  // A finished pick is refused before its body is read.
  const std::string before = written();
  Answer again = call("POST", "/api/picks/" + std::to_string(p.id) + "/confirm", "not json", admin);
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.body["message"], "该拣货任务已完成");
  EXPECT_EQ(written(), before);
}

TEST_F(PicksTest, AReconfirmedShortPickDeductsOnlyTheIncrease) {
  const PickList p = newPick();
  // 3 + 2 and 0 + 4 meet the plans of 5 and 4, which gives 3 done and 6 short in total. The picker
  // name is stored with its blanks.
  Answer first = confirm(p, {line(p.items[0], 3, 2), line(p.items[1], 0, 4)}, " 张三 ");
  ASSERT_EQ(first.status, 200) << first.raw.body;
  EXPECT_EQ(pickRow(p), json({{"picker_name", " 张三 "}, {"qty_done", 3}, {"qty_short", 6}, {"status", "缺品完成"}}));
  EXPECT_EQ(stockOf(ambient), json::array({97}));
  EXPECT_EQ(stockOf(second), json::array({10, 10})) << "short pieces stay in stock";
  // A short pick moves the task on just as a full one does.
  EXPECT_EQ(taskStatus(p), "待装车");

  // Loaded meanwhile: a later confirmation leaves the task where it is.
  ASSERT_TRUE(db::Exec("UPDATE task SET status='待发车' WHERE id=?", {p.taskId}));
  const std::string before = written();
  // 2 + 3 still meets the plan of 5, so the refusal can only come from 2 being below the 3 already
  // confirmed.
  Answer fewer = confirm(p, {line(p.items[0], 2, 3)});
  EXPECT_EQ(fewer.status, 400);
  EXPECT_EQ(fewer.body["message"], "拣货数量不能少于上次确认的数量（已拣 3 件）");
  // Each entry is valid by itself; taken together they would deduct the same line twice.
  Answer repeated = confirm(p, {line(p.items[0], 5, 0), line(p.items[0], 5, 0)});
  EXPECT_EQ(repeated.status, 400);
  EXPECT_EQ(repeated.body["message"], "拣货明细不能重复提交");
  EXPECT_EQ(written(), before);

  // The page presets every line with its figures: only the new pieces leave stock.
  Answer full = confirm(p, {line(p.items[0], 5, 0), line(p.items[1], 4, 0)});
  ASSERT_EQ(full.status, 200) << full.raw.body;
  EXPECT_EQ(pickRow(p), json({{"picker_name", "系统管理员"}, {"qty_done", 9}, {"qty_short", 0}, {"status", "已完成"}}));
  EXPECT_EQ(stockOf(ambient), json::array({95}));
  EXPECT_EQ(stockOf(second), json::array({10, 6}));
  // The first confirmation wrote -3 and no row for the line with nothing picked. The second adds
  // only the differences: 5 - 3 = 2 and 4 - 0 = 4.
  EXPECT_EQ(rows("SELECT qty FROM stock_flow WHERE task_id=? ORDER BY id", {p.taskId}),
            json::parse(R"([{"qty":-3},{"qty":-2},{"qty":-4}])"));
  EXPECT_EQ(taskStatus(p), "待发车");
}

TEST_F(PicksTest, ARefusedConfirmationRestoresEverything) {
  const PickList p = newPick();
  const PickList other = newPick();
  // Leaves 1 + 2 = 3 pieces over both batches against a plan of 4, which is the figure the stock
  // message quotes.
  ASSERT_TRUE(db::Exec("UPDATE stock SET qty=1 WHERE sku_id=? AND batch_no='P-B2'", {second}));
  ASSERT_TRUE(db::Exec("UPDATE stock SET qty=2 WHERE sku_id=? AND batch_no='P-B1'", {second}));
  // One more than the largest signed 32-bit value.
  const json overInt32 = int64_t{2147483648};
  struct Case {
    std::string label;
    json items;
    int status;
    std::string message;
  };
  // Where a good first line precedes the bad one, anything already done for it must be undone as
  // well. The negative case adds up to the plan, -1 + 5 = 4, so the sum alone would not catch it;
  // 2 + 1 = 3 falls short of 4.
  const std::vector<Case> cases = {
      {"a text figure", {{{"id", p.items[0]}, {"qty_done", "5"}}}, 400, "提交的数据格式不正确"},
      {"beyond 32 bits", {line(p.items[0], 5, 0), {{"id", p.items[1]}, {"qty_done", overInt32}}}, 400,
       "提交的数据格式不正确"},
      {"no lines", json::array(), 400, "请填写拣货数量"},
      {"a line of another pick", {line(p.items[0], 5, 0), line(other.items[0], 5, 0)}, 400, "拣货明细不存在"},
      {"figures short of the plan", {line(p.items[0], 5, 0), line(p.items[1], 2, 1)}, 400,
       "拣货数量与缺品数量之和必须等于计划数量"},
      {"a negative figure", {line(p.items[0], 5, 0), line(p.items[1], -1, 5)}, 400,
       "拣货数量与缺品数量之和必须等于计划数量"},
      {"not enough stock", {line(p.items[0], 5, 0), line(p.items[1], 4, 0)}, 400, "测品纸巾 库存不足（可用 3 件）"},
  };
  // One snapshot serves all cases, since none of them may write.
  const std::string before = written();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Answer a = confirm(p, c.items);
    EXPECT_EQ(a.status, c.status) << a.raw.body;
    EXPECT_EQ(a.body["message"], c.message);
    EXPECT_EQ(written(), before);
  }
  Answer missing = call("POST", "/api/picks/999999/confirm", json{{"items", {line(p.items[0], 5, 0)}}}, admin);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body["message"], "拣货任务不存在");
}

TEST_F(PicksTest, OfTwoSimultaneousConfirmationsOnlyOneDeducts) {
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const bool shortPick = round % 2 == 1;
    const PickList p = newPick();
    // Ambient stock falls from round to round, so each round is measured against its own start.
    const json stockBefore = stockOf(ambient);
    const json items = {line(p.items[0], shortPick ? 3 : 5, shortPick ? 2 : 0), line(p.items[1], 4, 0)};
    Answer answers[2];
    // Holds both threads until each has started, so the requests overlap as closely as possible.
    std::latch start(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
      // The index is captured by value because the loop variable changes while the threads run;
      // each thread writes only its own answer, which is read after the join.
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        answers[i] = confirm(p, items);
      });
    }
    for (auto& t : threads) t.join();
    if (shortPick) {
      // Both may succeed: the second finds the same figures stored and has nothing more to take.
      EXPECT_EQ(answers[0].status, 200) << answers[0].raw.body;
      EXPECT_EQ(answers[1].status, 200) << answers[1].raw.body;
    } else {
      ASSERT_NE(answers[0].status == 200, answers[1].status == 200) << answers[0].raw.body << answers[1].raw.body;
      const Answer& loser = answers[0].status == 200 ? answers[1] : answers[0];
      EXPECT_EQ(loser.body["message"], "该拣货任务已完成");
    }
    EXPECT_EQ(stockOf(ambient)[0].get<int64_t>(), stockBefore[0].get<int64_t>() - (shortPick ? 3 : 5));
    // 3 + 4 = 7 or 5 + 4 = 9 pieces: the amount of a single confirmation, even when both were
    // answered with 200.
    EXPECT_EQ(scalar("SELECT SUM(qty) FROM stock_flow WHERE task_id=?", {p.taskId}), shortPick ? -7 : -9);
    // Every round takes 4 pieces of the second SKU, 48 over twelve rounds, while its two batches
    // hold only 20.
    ASSERT_TRUE(db::Exec("UPDATE stock SET qty=10 WHERE sku_id=?", {second}));
  }
}

TEST_F(PicksTest, ListsDetailsAndExportsKeepToThePickersLine) {
  const PickList onA = newPick(storeA1);
  const PickList onB = newPick(storeB);
  // 3 + 1 on the second line leaves this pick at 缺品完成, while the one on the other line stays at
  // 待拣货.
  ASSERT_EQ(confirm(onB, {line(onB.items[0], 5, 0), line(onB.items[1], 3, 1)}).status, 200);

  auto listed = [&](const std::string& query, const std::string& token) {
    Answer a = get("/api/picks?task_date=" + std::string(kDate) + query, token);
    EXPECT_EQ(a.status, 200) << a.raw.body;
    json ids = json::array();
    for (const json& p : a.body["data"]) ids.push_back(p["id"]);
    return ids;
  };
  EXPECT_EQ(listed("", admin), json::array({onB.id, onA.id}));
  EXPECT_EQ(listed("&status=缺品完成", admin), json::array({onB.id}));
  EXPECT_EQ(listed("&temp_layer=冷藏", admin), json::array());
  const std::string taskNo = scalar("SELECT task_no FROM task WHERE id=?", {onA.taskId});
  // Dropping the first two characters shows that the keyword matches inside the number and not
  // just from its start.
  EXPECT_EQ(listed("&keyword=" + taskNo.substr(2), admin), json::array({onA.id}));
  Answer list = get("/api/picks?keyword=" + taskNo, admin);
  EXPECT_EQ(list.body["data"][0]["line_name"], "测线甲");
  EXPECT_EQ(list.body["data"][0]["task_status"], "待拣货");

  Answer detail = get("/api/picks/" + std::to_string(onA.id), admin);
  ASSERT_EQ(detail.status, 200) << detail.raw.body;
  EXPECT_EQ(detail.body["data"]["pick"]["task_no"], taskNo);
  ASSERT_EQ(detail.body["data"]["items"].size(), 2u);
  EXPECT_EQ(detail.body["data"]["items"][1]["sku_name"], "测品纸巾");
  EXPECT_EQ(detail.body["data"]["items"][1]["location"], "日化区");
  EXPECT_EQ(detail.body["data"]["pick"]["shift"], scalar("SELECT shift FROM task WHERE id=?", {onA.taskId}));
  EXPECT_EQ(detail.body["data"]["pick"]["plate"], "测P·0001");
  EXPECT_EQ(detail.body["data"]["pick"]["driver_name"], "测司机");

  bindAccount("picker", "line_id", lineB);
  const std::string picker = loginAs("picker");
  EXPECT_EQ(listed("", picker), json::array({onB.id}));
  // A pick of another line is answered like one that does not exist, for reading as well as for
  // confirming.
  EXPECT_EQ(get("/api/picks/" + std::to_string(onA.id), picker).status, 404);
  const std::string before = written();
  Answer foreign = confirm(onA, {line(onA.items[0], 5, 0)}, "", picker);
  EXPECT_EQ(foreign.status, 404);
  EXPECT_EQ(foreign.body["message"], "拣货任务不存在");
  EXPECT_EQ(written(), before);

  Answer file = call("GET", "/api/picks/export?status=待拣货", "", picker);
  ASSERT_EQ(file.status, 200) << file.raw.body;
  EXPECT_EQ(file.raw.header("Content-Disposition"), "attachment; filename=\"拣货记录.xlsx\"");
  json book = inspectWorkbook(file.raw.body);
  // Header plus one row: the file holds the picker's finished pick although 待拣货 was asked for, so
  // the export goes by line and not by that status.
  ASSERT_EQ(book["rows"].size(), 2u);
  json header = json::array(), values = json::array();
  for (const json& cell : book["rows"][0]) header.push_back(cell["value"]);
  for (const json& cell : book["rows"][1]) values.push_back(cell["value"]);
  EXPECT_EQ(header, json::parse(R"(["拣货单号","配送任务","日期","线路","温层","拣货员","计划件数","已拣件数","缺品件数","状态","完成时间"])"));
  // 5 + 4 = 9 planned, 5 + 3 = 8 picked and 1 short. The exact finish time relies on the tests'
  // fixed clock.
  EXPECT_EQ(values, json({scalar("SELECT pick_no FROM pick WHERE id=?", {onB.id}),
                          scalar("SELECT task_no FROM task WHERE id=?", {onB.taskId}), kDate, "测线乙", "常温",
                          "系统管理员", 9, 8, 1, "缺品完成", "2026-12-21 10:00:00"}));
}

}  // namespace
}  // namespace tv::test
