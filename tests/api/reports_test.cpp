/*
 * Checks the delivery reports and their spreadsheet exports through the HTTP routes, comparing the
 * JSON and the workbook cells with rows the test has just inserted. SetUp makes the lines and
 * stores those rows hang on; a test adds its own data, then report() and sheet() read it back
 * through the two routes. Rows that must not count, such as soft-deleted or out-of-range ones, sit
 * beside those that must, so a lost filter shows up as a wrong total. The expected figures depend
 * on the exact set of inserted rows, so adding one means recomputing them.
 */
#include <gtest/gtest.h>

#include "support/api_fixture.h"
#include "support/finance_fixture.h"
#include "support/pinned_clock.h"
#include "support/workbook.h"

namespace tv::test {
namespace {

// Both ends are inclusive. One test signs at 23:00 on the 30th and expects it to count, while rows
// dated in May must stay out.
constexpr const char* kApril = "start=2031-04-01&end=2031-04-30";

// googletest builds a new fixture object for each test, so the ids held here are set afresh by
// SetUp. storeX belongs to lineA and storeY to lineB.
class ReportsTest : public ApiTest {
 protected:
  // The base set-up has to come first, because the login and the inserts below work on what it
  // prepares.
  void SetUp() override {
    ApiTest::SetUp();
    admin = adminToken();
    lineA = addLine();
    lineB = addLine();
    storeX = addStore(lineA, "甲店");
    storeY = addStore(lineB, "乙店");
  }

  // Returns only the "data" part of the answer. The status check is an EXPECT because a fatal
  // ASSERT cannot be used in a function that returns a value; after a failure the test goes on
  // with whatever the body held.
  json report(const std::string& path, const std::string& query = kApril) {
    Answer a = call("GET", "/api/reports/" + path + "?" + query, "", admin);
    EXPECT_EQ(a.status, 200) << a.raw.body;
    return a.body["data"];
  }
  // A failed export gives an empty array instead of passing an error body to the workbook reader,
  // so the caller's row count fails cleanly. Row 0 holds the headers, so n records come back as n
  // + 1 rows.
  json sheet(const std::string& type, const std::string& query) {
    Answer a = call("GET", "/api/reports/" + type + "/export?" + query, "", admin);
    EXPECT_EQ(a.status, 200) << a.raw.body;
    return a.status == 200 ? inspectWorkbook(a.raw.body)["rows"] : json::array();
  }

  std::string admin;
  int64_t lineA = 0, lineB = 0, storeX = 0, storeY = 0;
};

TEST_F(ReportsTest, RangesDefaultToTheLastThirtyDaysOrTheCurrentMonth) {
  // The default range counts today as one of its thirty days: 2 March to 31 March is 30 days, so a
  // start of 1 March would be one too many.
  const auto at = localTime(2026, 3, 31, 10, 0);
  // The time is captured by value, so the clock does not refer to a local variable after the test
  // body has ended.
  db::SetClock([at] { return at; });
  // The token from SetUp was issued before the clock was moved, so a new one is taken under the
  // pinned time.
  admin = adminToken();
  struct Case {
    const char* path;
    const char* query;
    const char* start;
    const char* end;
  };
  // Each missing end is filled in by itself: a lone start of 2026-01-05 runs to today, and a lone
  // end of 2026-05 starts at the current month. The crate and freight reports work in months, the
  // others in days. The last case shows that an inverted range is echoed as sent, not swapped.
  const Case cases[] = {
      {"ontime", "", "2026-03-02", "2026-03-31"},   {"diff", "", "2026-03-02", "2026-03-31"},
      {"summary", "", "2026-03-02", "2026-03-31"},  {"crate", "", "2026-03", "2026-03"},
      {"freight", "", "2026-03", "2026-03"},        {"ontime", "start=2026-01-05", "2026-01-05", "2026-03-31"},
      {"freight", "end=2026-05", "2026-03", "2026-05"},
      {"summary", "start=2026-04-01&end=2026-03-01", "2026-04-01", "2026-03-01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + "?" + c.query);
    json data = report(c.path, c.query);
    EXPECT_EQ(data["start"], c.start);
    EXPECT_EQ(data["end"], c.end);
  }
  // An inverted range is simply empty.
  json inverted = report("summary", "start=2026-04-01&end=2026-03-01");
  EXPECT_EQ(inverted["list"], json::array());
  // The totals of an empty report are present as 0, not null or left out.
  EXPECT_EQ(inverted["task_count"], 0);
}

TEST_F(ReportsTest, PunctualityPerLineWithItsRate) {
  const int64_t lineC = addLine();
  const int64_t taskA = addTask(lineA, "2031-04-02"), taskB = addTask(lineB, "2031-04-04");
  // Line A gets three arrivals that count, two punctual and one early, and line B gets one late
  // arrival. The rows after these must all leave the figures unchanged.
  addTrack(taskA, storeX, "2031-04-02 08:00:00", "正常");
  addTrack(taskA, storeX, "2031-04-02 09:00:00", "正常");
  addTrack(taskA, storeX, "2031-04-03 07:00:00", "早到");
  addTrack(taskB, storeY, "2031-04-04 11:00:00", "晚到", 5.5);
  // No arrival time yet, so this stop is neither punctual nor late and must not enlarge the total.
  addTrack(taskA, storeX, "", "在途");
  // Lies in May and is the only row of lineC, so that line must be missing from the summary
  // instead of appearing with zeros.
  addTrack(addTask(lineC, "2031-05-01"), storeX, "2031-05-01 08:00:00", "正常");
  addTrack(999999, storeX, "2031-04-02 08:00:00", "正常");  // its task is gone
  // Soft-deleted, and late on purpose: if it were counted, line A would show 4 arrivals with 1
  // late.
  insertRow("INSERT INTO track(task_id,store_id,arrive_at,status,is_deleted) VALUES(?,?,'2031-04-02 10:00:00','晚到',1)",
            {taskA, storeX});
  // The setting is stored as text, but the report must return it as the number 45.
  ASSERT_TRUE(db::Exec("UPDATE sys_config SET value='45' WHERE key='ontime_tolerance'"));

  json data = report("ontime");
  const std::string nameA = scalar("SELECT name FROM line WHERE id=?", {lineA});
  const std::string nameB = scalar("SELECT name FROM line WHERE id=?", {lineB});
  // The rate is a percentage rounded to two places: 2 punctual of 3 is 66.67 for line A, and 0 of
  // 1 is 0.0 for line B. Early arrivals count against the rate just as late ones do.
  EXPECT_EQ(data["summary"],
            (json{{{"line_name", nameA}, {"total", 3}, {"ontime", 2}, {"early", 1}, {"late", 0}, {"rate", 66.67}},
                  {{"line_name", nameB}, {"total", 1}, {"ontime", 0}, {"early", 0}, {"late", 1}, {"rate", 0.0}}}));
  EXPECT_EQ(data["total"], 4);
  EXPECT_EQ(data["ontime"], 2);
  // Worked out from the overall counts, 2 of 4. Averaging the two line rates would give 33.34
  // instead.
  EXPECT_EQ(data["rate"], 50.0);
  EXPECT_EQ(data["tolerance"], 45);
  ASSERT_EQ(data["list"].size(), 4u);
  // The list runs newest first, so line B's arrival of 4 April leads although it was inserted
  // after line A's.
  EXPECT_EQ(data["list"][0], (json{{"date", "2031-04-04"},
                                   {"task_no", scalar("SELECT task_no FROM task WHERE id=?", {taskB})},
                                   {"line_name", nameB},
                                   {"store_name", "乙店"},
                                   {"window_start", "08:00"},
                                   {"window_end", "10:00"},
                                   {"arrive_at", "2031-04-04 11:00:00"},
                                   {"status", "晚到"}}));

  json rows = sheet("ontime", kApril);
  ASSERT_EQ(rows.size(), 5u);
  std::vector<json> newest;
  for (const json& cell : rows[1]) newest.push_back(cell["value"]);
  // The sheet joins the two window times into one cell and adds the temperature, which the JSON
  // entry does not have.
  EXPECT_EQ(newest, (std::vector<json>{"2031-04-04", data["list"][0]["task_no"], nameB, "乙店", "08:00-10:00",
                                       "2031-04-04 11:00:00", "晚到", 5.5}));
  EXPECT_TRUE(rows[2][7]["value"].is_null());  // no temperature was taken, so none is shown
}

TEST_F(ReportsTest, DiscrepancyRatePerStore) {
  const int64_t task = addTask(lineA, "2031-04-02");
  // The braces hold the short, damaged and refused pieces in that order, and the number before the
  // time is the planned quantity. All sign-offs share one task dated 2 April, so the May one can
  // only be left out by its signing time.
  addSign(task, storeX, 100, "2031-04-02 09:00:00", {2, 1, 0});
  addSign(task, storeX, 50, "2031-04-03 09:00:00");
  // Late on the last day of the range, so comparing the time with a bare "2031-04-30" as upper
  // limit would lose it.
  addSign(task, storeY, 30, "2031-04-30 23:00:00", {0, 0, 5});
  addSign(task, storeY, 40, "2031-05-01 09:00:00", {9, 0, 0});
  insertRow("INSERT INTO sign(sign_no,task_id,store_id,qty_plan,short_qty,sign_at,is_deleted) "
            "VALUES('QS-DEL',?,?,10,10,'2031-04-02 09:00:00',1)",
            {task, storeX});

  json data = report("diff");
  ASSERT_EQ(data["list"].size(), 2u);
  // Store Y comes first with the higher rate: 5 of 30 pieces is 16.67 percent, against 3 of 150,
  // or 2.0, for store X.
  const json& y = data["list"][0];
  EXPECT_EQ(y["store_name"], "乙店");
  EXPECT_EQ(y["diff_qty"], 5);
  EXPECT_EQ(y["reject_qty"], 5);
  EXPECT_EQ(y["rate"], 16.67);
  const json& x = data["list"][1];
  EXPECT_EQ(x["plan_qty"], 150);
  EXPECT_EQ(x["diff_qty"], 3);
  EXPECT_EQ(x["short_qty"], 2);
  EXPECT_EQ(x["damage_qty"], 1);
  EXPECT_EQ(x["sign_count"], 2);
  // Counts sign-offs that have a discrepancy, not pieces: store X signed twice and only the first
  // had one, although 3 pieces differed.
  EXPECT_EQ(x["diff_count"], 1);
  EXPECT_EQ(x["rate"], 2.0);
  EXPECT_EQ(data["plan_qty"], 180);
  EXPECT_EQ(data["diff_qty"], 8);
  EXPECT_EQ(data["diff_count"], 2);
  // Taken over all pieces, 8 of 180, not as the mean of the two store rates.
  EXPECT_EQ(data["rate"], 4.44);

  json rows = sheet("diff", kApril);
  // The JSON groups by store, but the sheet keeps single sign-offs: three in April plus the header
  // row.
  ASSERT_EQ(rows.size(), 4u);  // one per sign-off, newest first
  EXPECT_EQ(rows[1][2]["value"], "乙店");
  EXPECT_EQ(rows[1][6]["value"], 5);
  EXPECT_EQ(rows[1][7]["value"], "存在差异");
}

TEST_F(ReportsTest, DailySummaryCountsEachTaskOnce) {
  // Tasks k1 and k2 each have both a sign-off and an arrival, and k3 only a stop without an
  // arrival. Joining these tables without grouping first could repeat or drop a task and distort
  // the quantities.
  const int64_t k1 = addTask(lineA, "2031-04-02", "常温", "已完成", 10);
  const int64_t k2 = addTask(lineB, "2031-04-02", "常温", "配送中", 20);
  const int64_t k3 = addTask(lineA, "2031-04-02", "常温", "已完成", 5);
  addTask(lineA, "2031-04-05", "常温", "已完成", 7);
  insertRow("INSERT INTO task(task_no,line_id,task_date,qty,is_deleted) VALUES('T-DEL',?,'2031-04-02',99,1)", {lineA});
  addSign(k1, storeX, 10, "2031-04-02 09:00:00", {1, 0, 0});
  addSign(k2, storeY, 20, "2031-04-02 10:00:00");
  addTrack(k1, storeX, "2031-04-02 08:30:00", "正常");
  addTrack(k2, storeY, "2031-04-02 12:00:00", "晚到");
  addTrack(k3, storeX, "", "在途");

  json data = report("summary");
  // On 2 April the quantity is 10 + 20 + 5 = 35 over two lines. The signed quantity is the planned
  // 10 + 20, with the missing piece shown apart as diff_qty. The stop of k3 has not been reached,
  // so 1 of 2 arrivals is punctual. A day with no sign-offs or arrivals still appears, with zeros
  // and a rate of 0.0 instead of a division by zero.
  EXPECT_EQ(data["list"],
            (json{{{"date", "2031-04-05"}, {"task_count", 1}, {"line_count", 1}, {"qty", 7}, {"completed", 1},
                   {"sign_qty", 0}, {"diff_qty", 0}, {"track_total", 0}, {"track_ontime", 0}, {"ontime_rate", 0.0}},
                  {{"date", "2031-04-02"}, {"task_count", 3}, {"line_count", 2}, {"qty", 35}, {"completed", 2},
                   {"sign_qty", 30}, {"diff_qty", 1}, {"track_total", 2}, {"track_ontime", 1}, {"ontime_rate", 50.0}}}));
  EXPECT_EQ(data["task_count"], 4);
  EXPECT_EQ(data["qty"], 42);
  EXPECT_EQ(data["sign_qty"], 30);
  EXPECT_EQ(data["diff_qty"], 1);

  json rows = sheet("summary", kApril);
  ASSERT_EQ(rows.size(), 3u);
  std::vector<json> day;
  for (const json& cell : rows[2]) day.push_back(cell["value"]);
  // Row 2 is the older day, and the sheet carries only the task figures, without sign-offs or
  // punctuality.
  EXPECT_EQ(day, (std::vector<json>{"2031-04-02", 3, 2, 35, 2}));
}

TEST_F(ReportsTest, CratesAndFreightByMonth) {
  // Derives diff as lent minus returned, so it turns negative when a store brings back more than
  // it took.
  auto crate = [](int64_t store, const char* month, int64_t lent, int64_t returned, double deposit, int deleted = 0) {
    insertRow("INSERT INTO crate(store_id,month,lent,returned,diff,deposit,is_deleted) VALUES(?,?,?,?,?,?,?)",
              {store, month, lent, returned, lent - returned, deposit, deleted});
  };
  // Store Y is inserted first but expected last within April, so the order cannot come from
  // insertion. The June row and the deleted April row must not reach the totals.
  crate(storeY, "2031-04", 10, 12, 200.2);
  crate(storeX, "2031-04", 30, 20, 600.1);
  crate(storeX, "2031-05", 5, 0, 100);
  crate(storeX, "2031-06", 50, 0, 1000);
  crate(storeX, "2031-04", 50, 0, 1000, 1);
  json crates = report("crate", "start=2031-04&end=2031-05");
  ASSERT_EQ(crates["list"].size(), 3u);
  EXPECT_EQ(crates["list"][0]["month"], "2031-05");
  EXPECT_EQ(crates["list"][1]["diff"], 10);
  EXPECT_EQ(crates["list"][2]["diff"], -2);
  EXPECT_EQ(crates["list"][2]["store_name"], "乙店");
  EXPECT_EQ(crates["lent"], 45);
  EXPECT_EQ(crates["returned"], 32);
  EXPECT_EQ(crates["diff"], 13);
  // 600.1 + 200.2 + 100, compared as an exact double, so a leftover binary fraction in the sum
  // would fail here.
  EXPECT_EQ(crates["deposit"], 900.3);
  EXPECT_EQ(sheet("crate", "start=2031-04&end=2031-05").size(), 4u);

  addFreight(storeY, "2031-04", 200, 200, "已回款");
  addFreight(storeX, "2031-04", 749.5, 300, "部分回款");
  addFreight(storeX, "2031-05", 10, 0);
  // With both ends on the same month the range covers that one month, so the May freight of store
  // X is left out.
  json freight = report("freight", "start=2031-04&end=2031-04");
  ASSERT_EQ(freight["list"].size(), 2u);
  const json& x = freight["list"][0];
  EXPECT_EQ(x["store_name"], "甲店");
  EXPECT_EQ(x["total"], 749.5);
  EXPECT_EQ(x["paid_amount"], 300.0);
  EXPECT_EQ(x["unpaid"], 449.5);
  EXPECT_EQ(freight["total"], 949.5);
  EXPECT_EQ(freight["paid"], 500.0);
  // Only store X still owes: 749.5 - 300 = 449.5. Store Y has paid its 200 in full and adds
  // nothing.
  EXPECT_EQ(freight["unpaid"], 449.5);

  json rows = sheet("freight", "start=2031-04&end=2031-05");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1][0]["value"], "2031-05");
  // The May row was added without a status, so the one expected here is the default it got on
  // insertion.
  EXPECT_EQ(rows[1][10]["value"], "待确认");
}

TEST_F(ReportsTest, ExportsNameTheirFileAndColumns) {
  struct Case {
    const char* type;
    const char* file;
    std::vector<std::string> headers;
  };
  // The header texts are compared in order, so moving a column breaks this test as well as the
  // cell indexes used in the tests above.
  const Case cases[] = {
      {"ontime", "配送准点率报表", {"日期", "任务单号", "线路", "门店", "收货时段", "到店时间", "准点状态", "厢温"}},
      {"diff", "配送差异率报表", {"签收单号", "日期", "门店", "应收", "少货", "破损", "拒收", "状态", "收货人"}},
      {"summary", "配送汇总报表", {"配送日期", "任务数", "线路数", "配送件数", "已完成任务"}},
      {"crate", "周转箱流转报表", {"月份", "门店编号", "门店", "借出", "已还", "差额", "押金", "状态"}},
      {"freight", "运费汇总报表",
       {"期间", "门店编号", "门店", "线路基价", "里程费", "件数费", "冷链附加", "过路费", "合计", "已回款", "状态"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Sent without a range, so the export has to fill in its own dates and still write the header
    // row, even if no records fall within them.
    Answer a = call("GET", std::string("/api/reports/") + c.type + "/export", "", admin);
    ASSERT_EQ(a.status, 200) << a.raw.body;
    EXPECT_EQ(a.raw.header("Content-Disposition"), std::string("attachment; filename=\"") + c.file + ".xlsx\"");
    const json book = inspectWorkbook(a.raw.body);
    std::vector<std::string> headers;
    for (const json& cell : book["rows"][0]) headers.push_back(cell["value"]);
    EXPECT_EQ(headers, c.headers);
  }
  // An unknown type is refused as a bad request with a JSON message, not answered with an empty
  // workbook.
  Answer weekly = call("GET", "/api/reports/weekly/export", "", admin);
  EXPECT_EQ(weekly.status, 400);
  EXPECT_EQ(weekly.body["message"], "未知的报表类型");
}

TEST_F(ReportsTest, AFailedReadIsReportedNeverAnEmptyReport) {
  // Renaming the tables makes the report queries fail inside SQLite while the login and the routes
  // go on working.
  for (const char* table : {"track", "sign", "task", "crate", "freight"}) {
    ASSERT_TRUE(db::Exec(std::string("ALTER TABLE ") + table + " RENAME TO gone_" + table));
  }
  struct Case {
    const char* type;
    const char* message;
  };
  for (const Case& c : {Case{"ontime", "统计准点率失败"}, Case{"diff", "统计差异率失败"},
                        Case{"summary", "统计配送汇总失败"}, Case{"crate", "统计周转箱失败"},
                        Case{"freight", "统计运费失败"}}) {
    SCOPED_TRACE(c.type);
    Answer a = call("GET", std::string("/api/reports/") + c.type, "", admin);
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.body["message"], c.message);
    // The export hides which report failed behind one general message, whereas the JSON route
    // names it.
    Answer e = call("GET", std::string("/api/reports/") + c.type + "/export", "", admin);
    EXPECT_EQ(e.status, 500);
    EXPECT_EQ(e.body["message"], "导出失败，请稍后重试");
  }
}

}  // namespace
}  // namespace tv::test
