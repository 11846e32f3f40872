/*
 * Covers giving a wave a vehicle and a driver, and what can then be seen of the resulting task.
 * Orders are placed first, generate groups them into waves by line and temperature layer, and
 * assign turns one wave into a task with its pick list; the tests then read the tables, lists,
 * workbook and delivery notes. Cases that need no load insert an empty wave directly. Refusals are
 * compared with a dump of the tables, and two tests send assignments from several threads at once.
 */
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>

#include "support/wave_fixture.h"
#include "support/workbook.h"

namespace tv::test {
namespace {

class TasksTest : public WaveFixture {
 protected:
  void SetUp() override {
    WaveFixture::SetUp();
    // The three vehicles carry the same, 1000 kg and 8 m³, and differ in temperature layer, so a
    // different answer for the same kind of wave comes from the layer.
    van = vehicle("测A·0001", "常温", 1000, 8);
    coldVan = vehicle("测A·0002", "冷藏", 1000, 8);
    freezer = vehicle("测A·0003", "冷冻", 1000, 8);
    // line_id 0 ties the driver to no line, so this one can serve waves of either line; onA is
    // accepted for line A and refused for line B.
    anyLine = insertRow("INSERT INTO driver(driver_no,name,phone,line_id) VALUES('TSJ-1','测司机一','137',0)");
    onA = insertRow("INSERT INTO driver(driver_no,name,line_id) VALUES('TSJ-2','测司机二',?)", {lineA});
  }
  static int64_t vehicle(const std::string& plate, const std::string& layer, double kg, double m3,
                         const std::string& status = "正常") {
    return insertRow("INSERT INTO vehicle(plate,temp_layer,capacity_kg,volume_m3,status) VALUES(?,?,?,?,?)",
                     {plate, layer, kg, m3, status});
  }
  // A wave with no order lines: nothing to weigh.
  static int64_t emptyWave(const std::string& layer, int64_t line = 0, const std::string& status = "待排车") {
    // Static so that wave numbers go on counting across the tests of one process.
    static int seq = 0;
    return insertRow("INSERT INTO wave(wave_no,line_id,temp_layer,wave_date,status) VALUES(?,?,?,?,?)",
                     {"TW-" + std::to_string(++seq), line, layer, kDate, status});
  }
  Answer assign(int64_t wave, int64_t vehicle, int64_t driver) {
    return call("POST", "/api/tasks/assign", json{{"wave_id", wave}, {"vehicle_id", vehicle}, {"driver_id", driver}},
                admin);
  }
  static std::string written() {
    return rows("SELECT * FROM task").dump() + rows("SELECT * FROM pick").dump() +
           rows("SELECT * FROM pick_item").dump() + rows("SELECT * FROM wave").dump() +
           rows("SELECT * FROM sys_log").dump();
  }

  int64_t van = 0, coldVan = 0, freezer = 0, anyLine = 0, onA = 0;
};

TEST_F(TasksTest, RefusalsComeInOrderAndWriteNothing) {
  const int64_t chilledWave = emptyWave("冷藏", lineB);
  const int64_t taken = emptyWave("常温", lineB, "已排车");
  const int64_t broken = vehicle("测A·0009", "冷藏", 1000, 8, "维修");
  const int64_t resting = insertRow("INSERT INTO driver(driver_no,name,status) VALUES('TSJ-3','测司机三','休息')");
  // 1001 pieces of 1 kg and 0.01 m³ are 100.1% of the van's 1000 kg but 10.01 of its 8 m³, or
  // 125.1%, the figure in the refusal.
  order(storeA1, {{ambient, 1001}});
  ASSERT_EQ(generate().status, 200);
  const int64_t heavy = waveOf(lineA, "常温");
  struct Case {
    json body;
    int status;
    std::string message;
  };
  // Several bodies break more than one rule, and the message tells which is checked first. With
  // all three ids unknown it is the wave, on a taken wave the status, then the vehicle before the
  // driver. The chilled wave on line B with van and onA breaks both the line and the layer rule,
  // and the line is named.
  const std::vector<Case> cases = {
      {{{"wave_id", "1"}}, 400, "提交的数据格式不正确"},
      {{{"wave_id", chilledWave}, {"vehicle_id", coldVan}}, 400, "请选择波次、车辆和司机"},
      {{{"wave_id", 999999}, {"vehicle_id", 999999}, {"driver_id", 999999}}, 404, "波次不存在"},
      {{{"wave_id", taken}, {"vehicle_id", 999999}, {"driver_id", 999999}}, 400, "该波次已排车，请勿重复分配"},
      {{{"wave_id", chilledWave}, {"vehicle_id", 999999}, {"driver_id", 999999}}, 400, "车辆不存在或当前不可用"},
      {{{"wave_id", chilledWave}, {"vehicle_id", broken}, {"driver_id", anyLine}}, 400, "车辆不存在或当前不可用"},
      {{{"wave_id", chilledWave}, {"vehicle_id", coldVan}, {"driver_id", 999999}}, 400, "司机不存在或当前不在岗"},
      {{{"wave_id", chilledWave}, {"vehicle_id", coldVan}, {"driver_id", resting}}, 400, "司机不存在或当前不在岗"},
      {{{"wave_id", chilledWave}, {"vehicle_id", van}, {"driver_id", onA}}, 400,
       "司机绑定线路与波次线路不一致，请重新选择"},
      {{{"wave_id", chilledWave}, {"vehicle_id", van}, {"driver_id", anyLine}}, 400,
       "冷链商品不能分配常温车辆，请选择冷藏车辆"},
      {{{"wave_id", heavy}, {"vehicle_id", van}, {"driver_id", onA}}, 400,
       "装载率 125.1%，超过 100%，禁止发车，请更换更大车辆或拆分任务"},
  };
  const std::string before = written();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.dump());
    Answer a = call("POST", "/api/tasks/assign", c.body, admin);
    EXPECT_EQ(a.status, c.status) << a.raw.body;
    EXPECT_EQ(a.body["message"], c.message);
    EXPECT_EQ(written(), before);
  }
}

TEST_F(TasksTest, ColdWavesNeedARefrigeratedVehicle) {
  struct Case {
    std::string wave;
    int64_t vehicle;
    bool accepted;
  };
  // A 常温 vehicle is refused for chilled and frozen waves. The other two take all three layers, so
  // a 冷藏 vehicle may carry frozen goods.
  const std::vector<Case> cases = {
      {"常温", van, true},       {"常温", coldVan, true},  {"常温", freezer, true},
      {"冷藏", van, false},      {"冷藏", coldVan, true},  {"冷藏", freezer, true},
      {"冷冻", van, false},      {"冷冻", coldVan, true},  {"冷冻", freezer, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wave + " on vehicle " + std::to_string(c.vehicle));
    // Each case gets a new wave because an accepted one cannot be assigned again, while the same
    // driver and vehicles are reused.
    Answer a = assign(emptyWave(c.wave), c.vehicle, anyLine);
    EXPECT_EQ(a.status, c.accepted ? 200 : 400) << a.raw.body;
    if (c.accepted) {
      EXPECT_EQ(a.body["data"]["load_rate"], 0.0);
    }
  }
}

TEST_F(TasksTest, LoadRateIsTheFullerOfWeightAndVolume) {
  struct Case {
    double weight, volume;  // per piece
    int64_t qty;
    json rate;             // null: refused
    std::string warning;
  };
  // The rate is the larger of the two shares: 80% by weight against 75% by volume in the first
  // case, 50% against 90% in the second. Exactly 95 gives no warning and exactly 100 still passes
  // with one. The limits are not applied to the one-decimal figure in the message: 10001 pieces of
  // 0.1 kg are 100.01%, which is refused although the text prints 100.0%.
  const std::vector<Case> cases = {
      {1, 0.0075, 800, 80.0, ""},  // 800 kg of 1000, 6 m³ of 8
      {1, 0.0144, 500, 90.0, ""},  // 500 kg, 7.2 m³ of 8
      {1, 0.001, 1000, 100.0, "装载率 100.0% 已超过 95%，请注意行车安全"},
      {0.1, 0.0001, 10001, nullptr, ""},
      {1, 0.001, 950, 95.0, ""},
      {0.1, 0.0001, 9501, 95.01, "装载率 95.0% 已超过 95%，请注意行车安全"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.qty);
    ++n;
    const int64_t item = sku("TK-L" + std::to_string(n), "测品装载" + std::to_string(n), "常温", "饮料", c.weight,
                             c.volume);
    order(storeA1, {{item, c.qty}});
    const std::string shift = "班次" + std::to_string(n);
    ASSERT_EQ(generate(shift).status, 200);
    Answer a = assign(waveOf(lineA, "常温", shift), van, anyLine);
    if (c.rate.is_null()) {
      EXPECT_EQ(a.status, 400);
      EXPECT_EQ(a.body["message"], "装载率 100.0%，超过 100%，禁止发车，请更换更大车辆或拆分任务");
      continue;
    }
    ASSERT_EQ(a.status, 200) << a.raw.body;
    EXPECT_EQ(a.body["data"]["load_rate"], c.rate);
    EXPECT_EQ(a.body["data"]["warning"], c.warning);
    EXPECT_EQ(scalar("SELECT load_rate FROM task WHERE id=?", {a.body["data"]["task_id"].get<int64_t>()}), c.rate);
  }
  // A vehicle that states neither capacity nor volume is never refused for load.
  order(storeA1, {{ambient, 100000}});
  ASSERT_EQ(generate("不限").status, 200);
  // With 0 for both limits the rate is 0.0, although the 100000 kg would be a hundred times what
  // van may carry.
  Answer open = assign(waveOf(lineA, "常温", "不限"), vehicle("测A·0010", "常温", 0, 0), anyLine);
  ASSERT_EQ(open.status, 200) << open.raw.body;
  EXPECT_EQ(open.body["data"]["load_rate"], 0.0);
}

TEST_F(TasksTest, AssignmentCreatesTheTaskAndItsPickList) {
  order(storeA1, {{ambient, 5}, {frozen, 3}, {chilled, 7}});
  order(storeA2, {{ambient, 4}, {frozen, 1}});
  // The frozen product is moved to 常温 in the SKU and in its order lines, which hold their own copy
  // of the layer, before waves are generated. That puts two products into the ambient wave; the 7
  // chilled pieces stay out of it.
  ASSERT_TRUE(db::Exec("UPDATE sku SET temp_layer='常温' WHERE id=?", {frozen}));
  ASSERT_TRUE(db::Exec("UPDATE order_d SET temp_layer='常温' WHERE sku_id=?", {frozen}));
  ASSERT_EQ(generate().status, 200);
  const int64_t wave = waveOf(lineA, "常温");

  Answer a = assign(wave, van, onA);
  ASSERT_EQ(a.status, 200) << a.raw.body;
  // The number takes its day from the pinned clock, the 21st, while task_date below is the wave's
  // date.
  EXPECT_EQ(a.body["data"]["task_no"], "T-20261221-0002");
  EXPECT_EQ(a.body["data"]["message"], "排车成功");
  const int64_t taskId = a.body["data"]["task_id"];
  // 9 pieces of 1 kg and 0.01 m³, 4 of 4 kg and 0.04 m³: 25 kg, 0.25 m³.
  EXPECT_EQ(rows("SELECT wave_id,line_id,vehicle_id,driver_id,task_date,shift,temp_layer,qty,weight,volume,load_rate,"
                 "status FROM task WHERE id=?",
                 {taskId})[0],
            json({{"wave_id", wave}, {"line_id", lineA}, {"vehicle_id", van}, {"driver_id", onA},
                  {"task_date", kDate}, {"shift", "早班"}, {"temp_layer", "常温"}, {"qty", 13}, {"weight", 25.0},
                  {"volume", 0.25}, {"load_rate", 3.13}, {"status", "待拣货"}}));
  EXPECT_EQ(scalar("SELECT status FROM wave WHERE id=?", {wave}), "已排车");
  json pick = rows("SELECT id,pick_no,temp_layer,qty_plan,status,picker_id FROM pick WHERE task_id=?", {taskId});
  ASSERT_EQ(pick.size(), 1u);
  EXPECT_EQ(pick[0]["pick_no"], "PK-20261221-0002");
  EXPECT_EQ(pick[0]["qty_plan"], 13);
  EXPECT_EQ(pick[0]["status"], "待拣货");
  // Items are summed per product over both stores: 5 + 4 = 9 ambient and 3 + 1 = 4 of the other.
  EXPECT_EQ(rows("SELECT sku_id,qty_plan,qty_done,location FROM pick_item WHERE pick_id=? ORDER BY id",
                 {pick[0]["id"].get<int64_t>()}),
            json::array({{{"sku_id", ambient}, {"qty_plan", 9}, {"qty_done", 0}, {"location", "饮料区"}},
                         {{"sku_id", frozen}, {"qty_plan", 4}, {"qty_done", 0}, {"location", "区"}}}));
  // 0.25 of 8 m³ is 3.125%, more than the 2.5% by weight. The task row stores 3.13, the log text
  // shows 3.1%.
  EXPECT_EQ(rows("SELECT action,target,after_val FROM sys_log WHERE action='排车分配'"),
            json::parse(R"([{"action":"排车分配","target":"T-20261221-0002","after_val":"车辆 测A·0001，司机 测司机二，装载率 3.1%"}])"));
  EXPECT_EQ(assign(wave, van, onA).body["message"], "该波次已排车，请勿重复分配");
}

TEST_F(TasksTest, AFailedLoadReadStopsTheAssignment) {
  order(storeA1, {{ambient, 5000}});
  ASSERT_EQ(generate().status, 200);
  // With the column gone the weight cannot be read. The 5000 kg would be five times the van's
  // limit, so treating the failed read as no load would let an overloaded van go. The rename
  // follows generate, so the waves are made with the table intact.
  ASSERT_TRUE(db::Exec("ALTER TABLE sku RENAME COLUMN weight_kg TO weight_gone"));
  const std::string before = written();
  Answer a = assign(waveOf(lineA, "常温"), van, anyLine);
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.body["message"], "排车失败");
  EXPECT_EQ(written(), before);
}

TEST_F(TasksTest, OfTwoSimultaneousAssignmentsOfOneWaveExactlyOneSucceeds) {
  // A race shows on some timings only, hence the repetition, each time with a new wave.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const int64_t wave = emptyWave("常温");
    Answer answers[2];
    std::latch start(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        // Both vehicles suit an ambient wave, so either request can win and the loser is refused
        // for the wave alone.
        answers[i] = assign(wave, i == 0 ? van : coldVan, anyLine);
      });
    }
    for (auto& t : threads) t.join();
    // Comparing the two outcomes for inequality fails both when neither succeeds and when both do.
    ASSERT_NE(answers[0].status == 200, answers[1].status == 200) << answers[0].raw.body << answers[1].raw.body;
    const Answer& loser = answers[0].status == 200 ? answers[1] : answers[0];
    EXPECT_EQ(loser.status, 400);
    EXPECT_EQ(loser.body["message"], "该波次已排车，请勿重复分配");
    EXPECT_EQ(scalar("SELECT COUNT(1) FROM task WHERE wave_id=?", {wave}), 1);
    EXPECT_EQ(scalar("SELECT COUNT(1) FROM pick WHERE task_id IN (SELECT id FROM task WHERE wave_id=?)", {wave}), 1);
  }
}

TEST_F(TasksTest, SimultaneousAssignmentsOfDifferentWavesAllSucceed) {
  constexpr int kThreads = 16;
  std::vector<int64_t> waves;
  // Made before the threads start, since the counter in emptyWave is not guarded.
  for (int i = 0; i < kThreads; ++i) waves.push_back(emptyWave("冷藏"));
  std::vector<Answer> answers(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      // All requests share one vehicle and one driver: neither is reserved by a task.
      answers[i] = assign(waves[i], coldVan, anyLine);
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> numbers;
  for (const Answer& a : answers) {
    ASSERT_EQ(a.status, 200) << a.raw.body;
    numbers.insert(a.body["data"]["task_no"].get<std::string>());
  }
  EXPECT_EQ(numbers.size(), static_cast<size_t>(kThreads));
  // One more than the threads made, because a pick list is already present when the test starts.
  EXPECT_EQ(scalar("SELECT COUNT(DISTINCT pick_no) FROM pick"), kThreads + 1);
}

TEST_F(TasksTest, ListsDetailsAndExportsKeepToTheAccountsLineOrStore) {
  order(storeA1, {{ambient, 5}});
  order(storeA2, {{ambient, 4}});
  order(storeB, {{ambient, 6}});
  ASSERT_EQ(generate().status, 200);
  // taskA is assigned before taskB, which fixes the order of the lists, newest first, and the
  // higher number of taskB.
  const int64_t taskA = assign(waveOf(lineA, "常温"), van, onA).body["data"]["task_id"];
  const int64_t taskB = assign(waveOf(lineB, "常温"), coldVan, anyLine).body["data"]["task_id"];

  auto listed = [&](const std::string& query, const std::string& token) {
    Answer a = get("/api/tasks?task_date=" + std::string(kDate) + query, token);
    EXPECT_EQ(a.status, 200) << a.raw.body;
    json ids = json::array();
    for (const json& t : a.body["data"]["list"]) ids.push_back(t["id"]);
    return ids;
  };
  EXPECT_EQ(listed("", admin), json::array({taskB, taskA}));
  EXPECT_EQ(listed("&keyword=测司机二", admin), json::array({taskA}));
  EXPECT_EQ(listed("&keyword=A·0002", admin), json::array({taskB}));
  // line_id=0 means no line filter: both tasks come back.
  EXPECT_EQ(listed("&line_id=0&status=待拣货", admin).size(), 2u);
  EXPECT_EQ(listed("&line_id=" + std::to_string(lineA), admin), json::array({taskA}));
  Answer page = get("/api/tasks?task_date=" + std::string(kDate) + "&page_size=1", admin);
  EXPECT_EQ(page.body["data"]["total"], 2);
  const json& first = page.body["data"]["list"][0];
  EXPECT_EQ(first["plate"], "测A·0002");
  EXPECT_EQ(first["vehicle_temp"], "冷藏");
  EXPECT_EQ(first["pick_status"], "待拣货");
  EXPECT_EQ(first["store_done"], 0);
  EXPECT_TRUE(first["load_status"].is_null());

  Answer detail = get("/api/tasks/" + std::to_string(taskA), admin);
  ASSERT_EQ(detail.status, 200) << detail.raw.body;
  EXPECT_EQ(detail.body["data"]["task"]["store_count"], 2);
  EXPECT_EQ(detail.body["data"]["task"]["driver_name"], "测司机二");
  ASSERT_EQ(detail.body["data"]["stores"].size(), 2u);
  EXPECT_EQ(detail.body["data"]["stores"][0]["name"], "甲线一店");
  EXPECT_EQ(detail.body["data"]["tracks"], json::array());
  EXPECT_EQ(get("/api/waves", admin).body["data"][1]["task_id"], taskA);

  grant("store", {"task.view", "task.export"});
  grant("driver", {"task.view", "task.export"});
  // The store account is tied to one store of line A, the driver account to line B, so each may
  // see one of the two tasks.
  bindAccount("store", "store_id", storeA2);
  bindAccount("driver", "line_id", lineB);
  const std::string store = loginAs("store"), driver = loginAs("driver");
  EXPECT_EQ(listed("", driver), json::array({taskB}));
  // A task outside the account's reach is reported as missing, not as forbidden.
  EXPECT_EQ(get("/api/tasks/" + std::to_string(taskA), driver).body["message"], "配送任务不存在");
  EXPECT_EQ(listed("", store), json::array({taskA}));
  Answer own = get("/api/tasks/" + std::to_string(taskA), store);
  ASSERT_EQ(own.status, 200) << own.raw.body;
  // The task serves two stores, but a store account sees its own stop alone.
  ASSERT_EQ(own.body["data"]["stores"].size(), 1u);
  EXPECT_EQ(own.body["data"]["stores"][0]["name"], "甲线二店");
  EXPECT_EQ(get("/api/tasks/" + std::to_string(taskB), store).status, 404);

  for (const auto& [token, expected] : {std::pair{store, taskA}, std::pair{driver, taskB}}) {
    // Neither task has this date, so the one row expected beside the header shows that the export
    // ignores the filter and still keeps to the account's reach.
    Answer a = call("GET", "/api/tasks/export?task_date=2000-01-01", "", token);
    ASSERT_EQ(a.status, 200) << a.raw.body;
    EXPECT_EQ(a.raw.header("Content-Disposition"), "attachment; filename=\"配送任务.xlsx\"");
    json book = inspectWorkbook(a.raw.body);
    ASSERT_EQ(book["rows"].size(), 2u);
    EXPECT_EQ(book["rows"][1][0]["value"], scalar("SELECT task_no FROM task WHERE id=?", {expected}));
  }
  json book = inspectWorkbook(call("GET", "/api/tasks/export", "", admin).raw.body);
  json header = json::array(), newest = json::array();
  for (const json& cell : book["rows"][0]) header.push_back(cell["value"]);
  for (const json& cell : book["rows"][1]) newest.push_back(cell["value"]);
  EXPECT_EQ(header, json::parse(R"(["任务单号","日期","线路","班次","温层","车牌","司机","件数","装载率%","状态","排车时间","发车时间"])"));
  // 6 pieces are 0.6% by weight and 0.06 of 8 m³, 0.75%, by volume. The last column is null as the
  // task has not departed.
  EXPECT_EQ(newest, json::parse(R"(["T-20261221-0003","2026-12-22","测线乙","早班","常温","测A·0002","测司机一",6,0.75,
                                    "待拣货","2026-12-21 10:00:00",null])"));
}

TEST_F(TasksTest, DeliveryNotesHoldEachStoresLinesOfTheWaveWithinTheAccountsReach) {
  // Created last but numbered TK-W0, so its place ahead of TK-W1 in the notes shows sorting by
  // product number rather than by id or order.
  const int64_t first = sku("TK-W0", "测品首件", "常温", "饮料", 1, 0.01);
  order(storeA1, {{ambient, 5}, {chilled, 2}});
  // A second order for the same store: its 3 ambient pieces join the earlier 5 in one line of 8.
  order(storeA1, {{ambient, 3}, {first, 1}});
  order(storeA2, {{ambient, 4}});
  order(storeB, {{ambient, 6}});
  ASSERT_EQ(generate().status, 200);
  const int64_t task = assign(waveOf(lineA, "常温"), van, onA).body["data"]["task_id"];
  const int64_t other = assign(waveOf(lineB, "常温"), van, anyLine).body["data"]["task_id"];
  insertRow("INSERT INTO load_record(task_id,qty,temp_out,seal_no,status) VALUES(?,13,3.5,'SEAL-1','已发车')", {task});
  const std::string path = "/api/tasks/" + std::to_string(task) + "/delivery-notes";
  auto storesOf = [](const Answer& a) {
    json ids = json::array();
    for (const json& note : a.body["data"]["notes"]) ids.push_back(note["store"]["id"]);
    return ids;
  };

  Answer all = get(path, admin);
  ASSERT_EQ(all.status, 200) << all.raw.body;
  const json& head = all.body["data"]["task"];
  EXPECT_EQ(head["plate"], "测A·0001");
  EXPECT_EQ(head["driver_name"], "测司机二");
  EXPECT_EQ(head["line_name"], "测线甲");
  EXPECT_EQ(head["temp_out"], 3.5);
  EXPECT_EQ(head["seal_no"], "SEAL-1");
  EXPECT_EQ(storesOf(all), json::array({storeA1, storeA2}));
  const json& note = all.body["data"]["notes"][0];
  EXPECT_EQ(note["qty"], 9);  // the chilled line rides on another wave
  EXPECT_EQ(note["items"], json::parse(R"([{"qty":1,"sku_name":"测品首件","sku_no":"TK-W0","unit":"箱"},
                                           {"qty":8,"sku_name":"测品常温","sku_no":"TK-W1","unit":"箱"}])"));
  EXPECT_EQ(note["store"]["store_no"], "TS-A1");
  EXPECT_EQ(note["store"]["window_start"], "08:00");

  EXPECT_EQ(get("/api/tasks/999999/delivery-notes", admin).body["message"], "配送任务不存在");

  // The store reads it through sign.view, the warehouse through load.view, the picker through neither.
  bindAccount("store", "store_id", storeA2);
  const std::string store = loginAs("store");
  EXPECT_EQ(storesOf(get(path, store)), json::array({storeA2}));
  // Another line's task is a 404 for the store, whereas the picker below lacks the permission
  // itself and gets 403.
  EXPECT_EQ(get("/api/tasks/" + std::to_string(other) + "/delivery-notes", store).status, 404);
  EXPECT_EQ(storesOf(get(path, loginAs("keeper"))), json::array({storeA1, storeA2}));
  EXPECT_EQ(get(path, loginAs("picker")).status, 403);
}

}  // namespace
}  // namespace tv::test
