/*
 * Checks the figures, to-do list, seven-day trend and greeting of the start page against a small
 * database whose totals can be worked out by hand. The clock is pinned to the last day of March,
 * so "today", the trend and the expiry dates are fixed. One test reads the page with no business
 * rows, one fills the tables with rows that must and must not count, and one moves the clock
 * through the day.
 */
#include <gtest/gtest.h>

#include "support/api_fixture.h"
#include "support/finance_fixture.h"
#include "support/pinned_clock.h"

namespace tv::test {
namespace {

// 2026-03-31 10:00 local, over a database without business rows.
class DashboardTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    at(10, 0);
    clearBusinessData();
  }

  // Captures the instant by value, as the clock outlives this call. Calling it again moves the
  // time within the same day.
  static void at(int hour, int minute) {
    const auto t = localTime(2026, 3, 31, hour, minute);
    db::SetClock([t] { return t; });
  }
  json dashboard(const std::string& token) {
    Answer a = call("GET", "/api/dashboard", "", token);
    EXPECT_EQ(a.status, 200) << a.raw.body;
    return a.body["data"];
  }
};

TEST_F(DashboardTest, AnEmptyDatabaseAnswersTheWholeShapeWithZeros) {
  const std::string admin = adminToken();
  // Signing in writes a log row itself, so the log is emptied after the token is obtained.
  ASSERT_TRUE(db::Exec("DELETE FROM sys_log"));
  json d = dashboard(admin);
  for (const auto& [key, value] : d["stats"].items()) EXPECT_EQ(value, 0) << key;
  // The loop above would pass on an empty object; the size makes sure all the figures are present.
  EXPECT_EQ(d["stats"].size(), 15u);
  json todos = json::array();
  for (const json& t : d["todos"]) todos.push_back({t["key"], t["title"], t["count"], t["level"], t["path"]});
  EXPECT_EQ(todos, (json{{"review", "门店要货待审核", 0, "warning", "/orders"},
                         {"pick", "波次待拣货", 0, "primary", "/waves"},
                         {"dispatch", "任务待发车", 0, "warning", "/loads"},
                         {"cold", "冷链超温提醒", 0, "danger", "/signs"},
                         {"crate", "周转箱待回收", 0, "info", "/signs"},
                         {"expiry", "库存效期预警", 0, "warning", "/stock"},
                         {"diff", "签收差异待处理", 0, "danger", "/signs"},
                         {"late", "超时补交要货单", 0, "info", "/orders"}}));
  ASSERT_EQ(d["trend"].size(), 7u);
  // Seven days ending today: 03-25 to 03-31. A day without arrivals has rate 0 instead of a
  // division by zero.
  EXPECT_EQ(d["trend"][0], (json{{"date", "03-25"}, {"total", 0}, {"rate", 0}}));
  EXPECT_EQ(d["trend"][6]["date"], "03-31");
  EXPECT_EQ(d["fleet"], (json{{{"name", "常温车"}, {"value", 0}}, {{"name", "冷藏车"}, {"value", 0}}}));
  EXPECT_EQ(d["driver"], 0);
  EXPECT_EQ(d["recent"], json::array());
  EXPECT_EQ(d["line_tasks"], json::array());
  EXPECT_EQ(d["today"], "2026-03-31");
  EXPECT_EQ(d["greeting"], "上午好");
}

TEST_F(DashboardTest, CountsOfAPopulatedDatabase) {
  // The third line gets no tasks but must still be listed, with zeros.
  const int64_t l1 = addLine(), l2 = addLine(), quiet = addLine();
  insertRow("INSERT INTO line(line_no,name,is_deleted) VALUES('L-DEL','已删线路',1)");
  const int64_t store = addStore(l1);
  addStore(l2);
  // The closed store is left out, so store_count is 2. Among the goods below, K3 is off sale and
  // K4 deleted, so sku_count is 2 as well.
  addStore(l2, "", "停业");
  insertRow("INSERT INTO sku(sku_no,name,status) VALUES('K1','甲','在售'),('K2','乙','在售'),('K3','丙','停售')");
  insertRow("INSERT INTO sku(sku_no,name,status,is_deleted) VALUES('K4','丁','在售',1)");

  // The order number comes from the row count, which keeps it unique because rows marked deleted
  // still count.
  auto order = [&](const char* date, const char* status, int late, int64_t qty, int deleted = 0) {
    insertRow("INSERT INTO order_h(order_no,store_id,order_date,status,late_submit,total_qty,is_deleted) "
              "VALUES('MD-' || (SELECT COUNT(1) FROM order_h),?,?,?,?,?,?)",
              {store, date, status, late, qty, deleted});
  };
  // Today's orders are the first two: 10 + 15 = 25. Pending reviews also include the one of 03-30,
  // so they are not limited to today. The deleted order of 99 counts nowhere.
  order("2026-03-31", "待审核", 1, 10);
  order("2026-03-31", "已审核", 0, 15);
  order("2026-03-30", "待审核", 0, 4);
  order("2026-03-31", "待审核", 1, 99, 1);

  // Status counts cover both days: pending picks are the waiting task of today and the one being
  // picked since 03-30. The line totals take only today's: 10 + 20 = 30 for the first line, 5 + 3
  // = 8 for the second.
  const int64_t chilled = addTask(l1, "2026-03-31", "冷藏", "配送中", 10);
  const int64_t frozen = addTask(l1, "2026-03-31", "冷冻", "配送中", 20);
  const int64_t ambient = addTask(l2, "2026-03-31", "常温", "待拣货", 5);
  addTask(l2, "2026-03-30", "常温", "拣货中", 7);
  addTask(l2, "2026-03-31", "常温", "待发车", 3);
  addTask(l1, "2026-03-30", "常温", "已完成", 8);
  insertRow("INSERT INTO task(task_no,line_id,task_date,status,qty,is_deleted) VALUES('T-DEL',?,'2026-03-31','配送中',50,1)",
            {l1});

  insertRow("INSERT INTO diff(sign_id,store_id,type,handle_status) VALUES(1,1,'少货','待处理'),(1,1,'破损','待处理'),"
            "(1,1,'拒收','已处理')");
  // Differences of 6 and 7 count and 5 does not; the 7 is from February, so earlier months still
  // matter.
  insertRow("INSERT INTO crate(store_id,month,lent,returned,diff) VALUES(1,'2026-03',6,0,6),(2,'2026-03',5,0,5),"
            "(3,'2026-02',9,2,7)");
  // Two alerts: the batch already expired and the one ending 04-07, seven days ahead. 04-08 is a
  // day too far, and a batch with no quantity or no date is ignored.
  insertRow("INSERT INTO stock(sku_id,qty,expire_date) VALUES(1,5,'2026-03-30'),(1,5,'2026-04-07'),"
            "(1,5,'2026-04-08'),(1,0,'2026-03-01'),(1,5,'')");

  // A chilled arrival at −1 °C is an alert whatever the lowest chilled setting says.
  ASSERT_TRUE(db::Exec("UPDATE sys_config SET value='-2' WHERE key='cold_temp_min'"));
  // Three cold alerts: chilled at -1 and 4.5, and frozen at -17. Chilled at 4 and frozen at -18
  // are still within range, and the ambient 30 is not judged. Five arrivals count towards
  // punctuality, 03-01 included and 02-28 not. Three of them are "正常" and an early one does not
  // count as on time, so the rate is 3 / 5 = 60.
  addTrack(chilled, store, "2026-03-31 08:10:00", "正常", -1);
  addTrack(chilled, store, "2026-03-31 09:00:00", "早到", 4);
  addTrack(chilled, store, "2026-03-30 10:00:00", "正常", 4.5);
  addTrack(frozen, store, "2026-03-29 10:00:00", "晚到", -17);
  addTrack(frozen, store, "2026-03-01 10:00:00", "正常", -18);
  addTrack(ambient, store, "2026-02-28 10:00:00", "正常", 30);
  addTrack(chilled, store, "", "在途");

  // The vehicle under repair is left out and the frozen one is not added to the chilled group,
  // which leaves 2 and 1.
  insertRow("INSERT INTO vehicle(plate,temp_layer,status) VALUES('V1','常温','正常'),('V2','常温','正常'),"
            "('V3','冷藏','正常'),('V4','冷藏','维修'),('V5','冷冻','正常')");
  insertRow("INSERT INTO driver(driver_no,name,status) VALUES('D1','甲','在岗'),('D2','乙','在岗'),('D3','丙','休假')");

  // Signed in before the log rows are inserted; otherwise the sign-in would be the newest entry in
  // the recent list.
  const std::string admin = adminToken();
  for (int i = 1; i <= 10; ++i) {
    insertRow("INSERT INTO sys_log(username,module,action,target,after_val,created_at) VALUES('admin','测试','操作',?,'',?)",
              {"对象" + std::to_string(i), "2026-03-31 10:00:00"});
  }

  json d = dashboard(admin);
  EXPECT_EQ(d["stats"], (json{{"store_count", 2},     {"sku_count", 2},        {"today_orders", 2},
                              {"today_qty", 25},      {"pending_review", 2},   {"pending_pick", 2},
                              {"pending_dispatch", 1}, {"in_transit", 2},      {"diff_pending", 2},
                              {"crate_pending", 2},   {"late_orders", 1},      {"expiry_alerts", 2},
                              {"cold_alerts", 3},     {"ontime_rate", 60.0},   {"ontime_total", 5}}));
  EXPECT_EQ(d["todos"][3]["count"], 3);
  json trend = json::array();
  for (const json& day : d["trend"]) trend.push_back({day["date"], day["total"], day["rate"]});
  // Early arrivals lower the daily rate too: 03-31 has one normal and one early, giving 50.
  EXPECT_EQ(trend, (json{{"03-25", 0, 0}, {"03-26", 0, 0}, {"03-27", 0, 0}, {"03-28", 0, 0}, {"03-29", 1, 0},
                         {"03-30", 1, 100}, {"03-31", 2, 50}}));
  EXPECT_EQ(d["fleet"], (json{{{"name", "常温车"}, {"value", 2}}, {{"name", "冷藏车"}, {"value", 1}}}));
  EXPECT_EQ(d["driver"], 2);
  auto lineName = [](int64_t id) { return scalar("SELECT name FROM line WHERE id=?", {id}); };
  EXPECT_EQ(d["line_tasks"], (json{{{"line_name", lineName(l1)}, {"task_count", 2}, {"qty", 30}},
                                   {{"line_name", lineName(l2)}, {"task_count", 2}, {"qty", 8}},
                                   {{"line_name", lineName(quiet)}, {"task_count", 0}, {"qty", 0}}}));
  // Only the eight newest entries are shown, so 对象10 down to 对象3. All ten share one time, which
  // leaves their order to the order of insertion.
  ASSERT_EQ(d["recent"].size(), 8u);
  EXPECT_EQ(d["recent"][0]["target"], "对象10");
  EXPECT_EQ(d["recent"][7]["target"], "对象3");

  // The log is not for accounts that may not read it; the rest of the page is the same.
  json finance = dashboard(loginAs("finance"));
  EXPECT_EQ(finance["recent"], json::array());
  EXPECT_EQ(finance["stats"], d["stats"]);
}

// The cases sit on both sides of each change, at 6, 12, 14 and 18 o'clock, so a boundary moved by
// a minute fails.
TEST_F(DashboardTest, GreetingFollowsTheHour) {
  struct Case {
    int hour, minute;
    const char* greeting;
  };
  for (const Case& c : {Case{0, 0, "凌晨好"}, Case{5, 59, "凌晨好"}, Case{6, 0, "上午好"}, Case{11, 59, "上午好"},
                        Case{12, 0, "中午好"}, Case{13, 59, "中午好"}, Case{14, 0, "下午好"}, Case{17, 59, "下午好"},
                        Case{18, 0, "晚上好"}, Case{23, 59, "晚上好"}}) {
    SCOPED_TRACE(c.greeting + std::string(" ") + std::to_string(c.hour) + ":" + std::to_string(c.minute));
    at(c.hour, c.minute);
    // Asks for a token after each clock change: sessions last twelve hours, so one opened at 00:00
    // would have expired by 13:59.
    EXPECT_EQ(dashboard(adminToken())["greeting"], c.greeting);
  }
}

}  // namespace
}  // namespace tv::test
