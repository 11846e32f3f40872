#pragma once
// Spreadsheet downloads: one sheet "数据", a styled header row, then the rows.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "database/database.h"
#include "server/context.h"

namespace tv {

// An amount of money: a numeric cell shown with two decimals ("86.40").
struct MoneyCell {
  double value = 0;
};

// Text becomes a text cell, numbers and money numeric cells, monostate an empty cell.
using CellValue = std::variant<std::monostate, std::string, int64_t, double, MoneyCell>;
using CellRow = std::vector<CellValue>;

inline constexpr std::string_view kWorkbookType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// The workbook bytes. Built in a private temporary directory that is removed on every path.
db::Result<std::string> buildWorkbook(const std::vector<std::string>& headers, const std::vector<CellRow>& rows);

// Answers the request with "<fileName>.xlsx", or 500 "导出失败，请稍后重试".
// Call it after the rows are read: it must not hold the database connection.
void exportExcel(Context& ctx, std::string_view fileName, const std::vector<std::string>& headers,
                 const std::vector<CellRow>& rows);

// One column of an export of row maps: its header, the row-map key it shows, its cell type.
struct ExportColumn {
  enum Kind { Text, Integer, Number, Money };
  std::string_view header;
  std::string_view key;
  Kind kind = Text;
};

// The workbook of already-read row maps, one cell per column.
void exportRowMaps(Context& ctx, std::string_view fileName, const std::vector<ExportColumn>& columns,
                   const db::Rows& rows);

}  // namespace tv
