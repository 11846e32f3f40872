/*
 * Checks the workbooks that exports produce by building them in memory and reading the bytes back
 * through the spreadsheet reader. The first tests call buildWorkbook directly and look at cell
 * types, number formats, header styling and column widths. The later ones run whole exports
 * against a small database with a request, response and context of their own, comparing the export
 * that runs the SQL itself with the one given finished row maps, and checking the answer to a
 * failing query.
 */
#include <gtest/gtest.h>

#include "server/export.h"
#include "support/api_fixture.h"
#include "support/workbook.h"

namespace tv {
namespace {

TEST(Workbook, OneStyledSheetWithTypedCellsAndHeaderWidths) {
  // The second row has one cell for four columns, so rows shorter than the header must be
  // accepted.
  auto bytes = buildWorkbook({"IP", "操作前", "时间", "门店名称称称称"},
                             {{std::string("0012"), 162.5, int64_t{7}, std::monostate{}},
                              {std::string("末行")}});
  ASSERT_TRUE(bytes);
  json book = test::inspectWorkbook(*bytes);
  ASSERT_TRUE(book.is_object());
  EXPECT_EQ(book["sheets"], json::array({"数据"}));

  const json& rows = book["rows"];
  // The header counts as a row, so two data rows make three, and data starts at index 1.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][1]["value"], "操作前");
  EXPECT_EQ(rows[1][0]["value"], "0012");  // text keeps its leading zeros
  EXPECT_EQ(rows[1][0]["type"], "s");
  EXPECT_EQ(rows[1][1]["value"], 162.5);
  EXPECT_EQ(rows[1][1]["type"], "n");
  EXPECT_EQ(rows[1][2]["type"], "n");
  EXPECT_TRUE(rows[1][3]["value"].is_null());
  EXPECT_EQ(rows[2][0]["value"], "末行");

  for (const json& s : book["header_styles"]) {
    EXPECT_TRUE(s["bold"].get<bool>());
    EXPECT_EQ(s["font"], "1F2329");
    EXPECT_EQ(s["fill"], "solid");
    EXPECT_EQ(s["fill_color"], "EEF4FF");
    EXPECT_EQ(s["horizontal"], "center");
    EXPECT_EQ(s["vertical"], "center");
    EXPECT_EQ(s["borders"], json::array({"thin", "thin", "thin", "thin"}));
    EXPECT_EQ(s["border_colors"], json::array({"D6E4FF", "D6E4FF", "D6E4FF", "D6E4FF"}));
  }
  // The header's look must not spill over to the data cells.
  EXPECT_FALSE(book["data_styled"].get<bool>());
  // max(16, 2 × UTF-8 bytes): "IP" 16, "操作前" 18, "时间" 16, seven characters 42.
  const json& widths = book["widths"];
  ASSERT_EQ(widths.size(), 4u);
  const double expected[] = {16, 18, 16, 42};
  // The tolerance of 0.75 still tells the neighbouring widths 16 and 18 apart.
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(widths[i].get<double>(), expected[i], 0.75) << i;
}

// A spreadsheet shows 86.4 as "86.4" unless the cell says two decimals; the value stays the number.
TEST(Workbook, MoneyCellsCarryATwoDecimalFormat) {
  // The plain 2.5 stands next to the money cell to show that only MoneyCell gets the two-decimal
  // format; other numbers stay "General".
  auto bytes = buildWorkbook({"金额", "件数", "单价"}, {{MoneyCell{86.4}, int64_t{3}, 2.5}, {MoneyCell{1234567}}});
  ASSERT_TRUE(bytes);
  const json rows = test::inspectWorkbook(*bytes)["rows"];
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1][0]["value"], 86.4);
  EXPECT_EQ(rows[1][0]["type"], "n");
  EXPECT_EQ(rows[1][0]["format"], "0.00");
  EXPECT_EQ(rows[2][0]["value"], 1234567);
  EXPECT_EQ(rows[2][0]["format"], "0.00");
  EXPECT_EQ(rows[1][1]["format"], "General");
  EXPECT_EQ(rows[1][2]["format"], "General");
}

// An export without matches still has to open as a workbook, with its sheet and the header as its
// single row.
TEST(Workbook, HeadersOnlyIsAValidWorkbook) {
  auto bytes = buildWorkbook({"时间", "账号"}, {});
  ASSERT_TRUE(bytes);
  json book = test::inspectWorkbook(*bytes);
  EXPECT_EQ(book["sheets"], json::array({"数据"}));
  EXPECT_EQ(book["rows"].size(), 1u);
}

// A query's workbook holds exactly the cells the row-map export makes of the
// same rows: the later of two equal column names, kinds converted the same way,
// empty cells for nulls and for keys the statement lacks.
TEST(Workbook, QueryRowsGiveTheCellsOfTheirRowMaps) {
  test::TempDir dir;
  ASSERT_TRUE(db::Open((dir.path() / "export.db").string()));
  ASSERT_TRUE(db::Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name, qty, price, note)"));
  // The columns apart from id have no declared type, so text such as "7" and numbers such as 1.9
  // reach the export in the kind they have here. The mix makes it convert between kinds.
  const std::vector<db::Args> rows = {
      {1, "甲", 12, 86.4, nullptr},
      {2, "0012", "7", "2.5", 3},
      {3, "", 1.9, 1e6, 0.1},
  };
  for (const db::Args& row : rows) ASSERT_TRUE(db::Exec("INSERT INTO t VALUES(?,?,?,?,?)", row));
  // The price appears twice so that one stored value passes through both the Number and the Money
  // conversion. The key "missing" has no column in the statement and must give empty cells.
  const std::vector<ExportColumn> columns = {
      {"名称", "name"},           {"数量", "qty", ExportColumn::Integer}, {"单价", "price", ExportColumn::Number},
      {"金额", "price", ExportColumn::Money}, {"备注", "note"}, {"无此列", "missing"},
      {"编号", "id", ExportColumn::Integer},
  };
  // Two columns are called name; the fixed text 'shadowed' must lose to the later one, which comes
  // from the table.
  const std::string sql = "SELECT id, 'shadowed' AS name, qty, price, note, name FROM t WHERE id>=? ORDER BY id";

  // Runs one export on a new response and reads its body back, so the two exports cannot mix their
  // output.
  auto workbookOf = [](auto&& write) {
    Request req;
    Response res;
    Context ctx(req, res);
    write(ctx);
    EXPECT_EQ(res.status, 200);
    return test::inspectWorkbook(res.body);
  };
  const json streamed = workbookOf([&](Context& ctx) { exportRows(ctx, "t", columns, sql, {1}, "导出失败"); });
  const json fromMaps = workbookOf([&](Context& ctx) {
    exportRowMaps(ctx, "t", columns, db::QueryMaps(sql, {1}).value());
  });
  (void)db::Close();

  ASSERT_EQ(streamed["rows"].size(), 4u);
  // Equal rows alone would not notice a mistake made by both exports, so the next lines also check
  // fixed values.
  EXPECT_EQ(streamed["rows"], fromMaps["rows"]);
  EXPECT_EQ(streamed["rows"][1][0]["value"], "甲");
  EXPECT_EQ(streamed["rows"][2][0]["value"], "0012");
  // As integers the text "7" becomes the number 7, and 1.9 in the next row becomes 1, cut off and
  // not rounded to 2.
  EXPECT_EQ(streamed["rows"][2][1]["value"], 7);
  EXPECT_EQ(streamed["rows"][3][1]["value"], 1);
}

// The table does not exist, so the statement fails, and the response must be a 500 carrying the
// message the caller passed in.
TEST(Workbook, AFailedQueryAnswersTheExportsMessage) {
  test::TempDir dir;
  ASSERT_TRUE(db::Open((dir.path() / "export.db").string()));
  Request req;
  Response res;
  Context ctx(req, res);
  exportRows(ctx, "t", {{"名称", "name"}}, "SELECT name FROM no_such_table", {}, "导出失败");
  (void)db::Close();
  EXPECT_EQ(res.status, 500);
  EXPECT_NE(res.body.find("导出失败"), std::string::npos);
}

}  // namespace
}  // namespace tv
