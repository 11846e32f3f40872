/*
 * Checks the operation-log list and its workbook export by writing rows straight into sys_log and
 * reading them back over the API. SetUp empties the table and inserts four known rows before each
 * test, so totals and orders can be stated exactly. The tests then add rows or replace them with
 * SQL, send a GET with a token, and compare the JSON, or the workbook as inspectWorkbook reads it.
 */
#include <gtest/gtest.h>

#include "server/export.h"
#include "support/api_fixture.h"
#include "support/workbook.h"

namespace tv::test {
namespace {

class LogsTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    token_ = adminToken();
    // Emptied after adminToken(), so that any entry left by the fixture or by getting the token
    // cannot enter the totals.
    ASSERT_TRUE(db::Exec("DELETE FROM sys_log"));
    // Times rise in insertion order, so newest first is the reverse of this list. Two module names
    // begin with 门店, which separates a keyword, matched on part of the name, from the module
    // filter.
    ASSERT_TRUE(db::Exec(
        "INSERT INTO sys_log(username,module,action,target,before_val,after_val,ip,created_at) VALUES "
        "('admin','系统设置','登录','admin','','登录系统','127.0.0.1','2026-12-20 08:00:00'),"
        "('dispatch','门店要货单','审核','MD-20261221-0001','待审核','已审核','127.0.0.1','2026-12-21 08:30:00'),"
        "('admin','门店管理','新增','城东二店','','正常','127.0.0.1','2026-12-21 09:00:00'),"
        "('store','签收与回单','签收','QS-20261222-0001','','正常签收 60 件','10.0.0.8','2026-12-22 15:00:00')"));
  }

  Answer get(const std::string& target, const std::string& token) { return call("GET", target, std::string(), token); }

  std::string token_;
};

TEST_F(LogsTest, ListFiltersNewestFirst) {
  struct Case {
    const char* query;
    // In answer order; the four targets differ, so they identify the rows.
    std::vector<std::string> targets;
  };
  const std::vector<Case> cases = {
      {"", {"QS-20261222-0001", "城东二店", "MD-20261221-0001", "admin"}},
      {"keyword=%E7%99%BB%E5%BD%95", {"admin"}},                       // 登录, found through the action
      {"keyword=+%E9%97%A8%E5%BA%97+", {"城东二店", "MD-20261221-0001"}},  // " 门店 " trimmed, by module
      {"keyword=store", {"QS-20261222-0001"}},                          // by account
      {"keyword=QS-2026", {"QS-20261222-0001"}},                        // by target
      {"module=%E9%97%A8%E5%BA%97", {}},                                // 门店: modules match exactly
      {"module=%E9%97%A8%E5%BA%97%E7%AE%A1%E7%90%86", {"城东二店"}},  // 门店管理
      {"date=2026-12-21", {"城东二店", "MD-20261221-0001"}},
      {"date=2026-12-21&keyword=%E5%AE%A1%E6%A0%B8", {"MD-20261221-0001"}},  // 审核 on that day
      {"page=2&page_size=3", {"admin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    Answer a = get(std::string("/api/logs?") + c.query, token_);
    ASSERT_EQ(a.status, 200) << a.raw.body;
    std::vector<std::string> targets;
    for (const json& row : a.body["data"]["list"]) targets.push_back(row["target"]);
    EXPECT_EQ(targets, c.targets);
    // In the paging case total counts the matches before paging: 4 rows at 3 a page leave just the
    // oldest on page 2. The other cases fit on one page, so total equals the list length.
    if (std::string_view(c.query).starts_with("page=")) {
      EXPECT_EQ(a.body["data"]["total"], 4);
      EXPECT_EQ(a.body["data"]["page"], 2);
      EXPECT_EQ(a.body["data"]["page_size"], 3);
    } else {
      EXPECT_EQ(a.body["data"]["total"], c.targets.size());
    }
  }
}

TEST_F(LogsTest, ListAnswersWholeRowsAndNeedsThePermission) {
  // The encoded module is 签收与回单, which one seeded row carries, so list[0] is the row with ip
  // 10.0.0.8.
  Answer a = get("/api/logs?module=%E7%AD%BE%E6%94%B6%E4%B8%8E%E5%9B%9E%E5%8D%95", token_);
  ASSERT_EQ(a.status, 200);
  const json& row = a.body["data"]["list"][0];
  for (const char* column : {"id", "username", "module", "action", "target", "before_val", "after_val", "ip",
                             "created_at"}) {
    EXPECT_TRUE(row.contains(column)) << column;
  }
  EXPECT_EQ(row["ip"], "10.0.0.8");

  EXPECT_EQ(get("/api/logs", loginAs("audit")).status, 200);
  EXPECT_EQ(get("/api/logs", loginAs("store")).status, 403);
  EXPECT_EQ(get("/api/logs/export", loginAs("store")).status, 403);
}

TEST_F(LogsTest, ListPagesAtMostTwoHundred) {
  // Adds L1 to L250 to the four seeded rows, which gives the total of 254.
  ASSERT_TRUE(db::Exec("INSERT INTO sys_log(target) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
                       "WHERE i<250) SELECT 'L' || i FROM n"));
  Answer a = get("/api/logs?page_size=1000", token_);
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.body["data"]["list"].size(), 200u);
  EXPECT_EQ(a.body["data"]["page_size"], 200);
  EXPECT_EQ(a.body["data"]["total"], 254);
  EXPECT_EQ(a.body["data"]["list"][0]["target"], "L250");

  // The largest 64-bit page number: multiplying it by the page size to get an offset would
  // overflow. The answer must still be an empty list with the true total.
  a = get("/api/logs?page=9223372036854775807", token_);
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.body["data"]["list"], json::array());
  EXPECT_EQ(a.body["data"]["total"], 254);
}

TEST_F(LogsTest, ExportHoldsTheNewestFiveThousandWhateverTheFilters) {
  ASSERT_TRUE(db::Exec("DELETE FROM sys_log"));
  // All 6000 rows share one created_at, so time cannot rank them; the rows inserted later must
  // count as the newer ones.
  ASSERT_TRUE(db::Exec(
      "INSERT INTO sys_log(username,module,action,target,before_val,after_val,ip,created_at) "
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<6000) "
      "SELECT 'admin','系统参数','保存','T' || i,'0012','','127.0.0.1','2026-12-21 10:00:00' FROM n"));
  // The filters name module 无 and a day in 2020, which match no row; a full workbook shows that
  // they are ignored.
  Answer a = get("/api/logs/export?module=%E6%97%A0&date=2020-01-01", token_);
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.raw.header("Content-Type"), kWorkbookType);
  EXPECT_EQ(a.raw.header("Content-Disposition"), "attachment; filename=\"操作日志.xlsx\"");

  json book = inspectWorkbook(a.raw.body);
  ASSERT_TRUE(book.is_object());
  EXPECT_EQ(book["sheets"], json::array({"数据"}));
  const json& sheet = book["rows"];
  // One header row and 5000 data rows.
  ASSERT_EQ(sheet.size(), 5001u);
  std::vector<std::string> headers;
  for (const json& cell : sheet[0]) headers.push_back(cell["value"]);
  EXPECT_EQ(headers, (std::vector<std::string>{"时间", "账号", "模块", "操作", "对象", "操作前", "操作后", "IP"}));
  EXPECT_EQ(sheet[1][0]["value"], "2026-12-21 10:00:00");
  EXPECT_EQ(sheet[1][4]["value"], "T6000");
  EXPECT_EQ(sheet[1][5]["value"], "0012");  // every value is text
  // As a number, 0012 would lose its leading zeros.
  EXPECT_EQ(sheet[1][5]["type"], "s");
  // Row r holds T(6001 - r), so the last one kept is 6001 - 5000 = 1001.
  EXPECT_EQ(sheet[5000][4]["value"], "T1001");
}

}  // namespace
}  // namespace tv::test
