/*
 * Turns rows of typed cells into an xlsx workbook and answers the request with its bytes. Row maps
 * are first converted to cells by column kind, then follow the same path as ready-made cells. The
 * workbook is written with libxlsxwriter into a private temporary directory, read back into memory
 * and sent from there, so the directory is gone before the answer is filled in.
 */
#include "server/export.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "server/helpers.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// A directory only this process can read, removed when it goes out of scope.
class PrivateTempDir {
 public:
  PrivateTempDir() {
    std::string pattern = (fs::temp_directory_path() / "trevanto-export-XXXXXX").string();
    // mkdtemp replaces the six X's in place and creates the directory with mode 0700. On failure
    // path_ stays empty, which buildWorkbook tests before using it.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~PrivateTempDir() {
    if (path_.empty()) return;
    // With an error_code a failed removal is ignored; an exception leaving a destructor would end
    // the process.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The workbook owns the format and frees it on closing, so it must not be used after that.
lxw_format* headerFormat(lxw_workbook* wb) {
  lxw_format* f = workbook_add_format(wb);
  format_set_bold(f);
  format_set_font_color(f, 0x1F2329);
  format_set_pattern(f, LXW_PATTERN_SOLID);
  format_set_bg_color(f, 0xEEF4FF);
  format_set_align(f, LXW_ALIGN_CENTER);
  format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
  format_set_border(f, LXW_BORDER_THIN);
  format_set_border_color(f, 0xD6E4FF);
  return f;
}

lxw_format* moneyFormat(lxw_workbook* wb) {
  lxw_format* f = workbook_add_format(wb);
  format_set_num_format(f, "0.00");
  return f;
}

void writeCell(lxw_worksheet* ws, lxw_row_t row, lxw_col_t col, const CellValue& value, lxw_format* money) {
  // An empty cell's monostate matches no branch, so nothing is written for it.
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) worksheet_write_string(ws, row, col, v.c_str(), nullptr);
        else if constexpr (std::is_same_v<T, int64_t>) worksheet_write_number(ws, row, col, static_cast<double>(v), nullptr);
        else if constexpr (std::is_same_v<T, double>) worksheet_write_number(ws, row, col, v, nullptr);
        else if constexpr (std::is_same_v<T, MoneyCell>) worksheet_write_number(ws, row, col, v.value, money);
      },
      value);
}

}  // namespace

db::Result<std::string> buildWorkbook(const std::vector<std::string>& headers, const std::vector<CellRow>& rows) {
  const db::Error failed{"导出失败，请稍后重试"};
  // Declared first, so it outlives the stream below and removes the files only after that is
  // closed.
  PrivateTempDir dir;
  if (dir.path().empty()) return std::unexpected(failed);
  const std::string file = dir.path() + "/export.xlsx";

  lxw_workbook_options options{};
  // The library's own scratch files go here too, which keeps sheet data out of the shared
  // temporary directory.
  options.tmpdir = const_cast<char*>(dir.path().c_str());
  lxw_workbook* wb = workbook_new_opt(file.c_str(), &options);
  if (wb == nullptr) return std::unexpected(failed);
  lxw_worksheet* ws = workbook_add_worksheet(wb, "数据");
  lxw_format* header = headerFormat(wb);
  lxw_format* money = moneyFormat(wb);

  for (size_t i = 0; i < headers.size(); ++i) {
    const auto col = static_cast<lxw_col_t>(i);
    worksheet_write_string(ws, 0, col, headers[i].c_str(), header);
    // size() counts bytes: four Chinese characters are 12 bytes in UTF-8 and give width 24, while
    // headers of up to 8 bytes get 16.
    worksheet_set_column(ws, col, col, static_cast<double>(std::max<size_t>(16, 2 * headers[i].size())), nullptr);
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t j = 0; j < rows[r].size(); ++j) {
      writeCell(ws, static_cast<lxw_row_t>(r + 1), static_cast<lxw_col_t>(j), rows[r][j], money);
    }
  }
  // The file is assembled and written here, so write errors surface at this point. Closing also
  // frees the workbook with its sheet and formats.
  if (workbook_close(wb) != LXW_NO_ERROR) return std::unexpected(failed);

  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The iterators read the buffer directly and leave the stream state alone, so this test catches
  // a file that did not open, and the next one an empty file.
  if (!in.good() && !in.eof()) return std::unexpected(failed);
  if (bytes.empty()) return std::unexpected(failed);
  return bytes;
}

void exportExcel(Context& ctx, std::string_view fileName, const std::vector<std::string>& headers,
                 const std::vector<CellRow>& rows) {
  auto bytes = buildWorkbook(headers, rows);
  if (!bytes) {
    ctx.fail(500, "导出失败，请稍后重试");
    return;
  }
  ctx.file(kWorkbookType, std::string(fileName) + ".xlsx", std::move(*bytes));
}

namespace {
CellValue cellOf(const json& row, const ExportColumn& column) {
  auto it = row.find(column.key);
  // A key the row lacks becomes JSON null and is converted just like a stored null.
  const json value = it != row.end() ? *it : json();
  switch (column.kind) {
    case ExportColumn::Integer: return asInt64(value);
    case ExportColumn::Number: return asFloat(value);
    case ExportColumn::Money: return MoneyCell{asFloat(value)};
    case ExportColumn::Text: break;
  }
  return asString(value);
}
}  // namespace

void exportRowMaps(Context& ctx, std::string_view fileName, const std::vector<ExportColumn>& columns,
                   const db::Rows& rows) {
  std::vector<std::string> headers;
  // Headers and cells both follow the order of columns, which keeps each value under its header.
  for (const ExportColumn& c : columns) headers.emplace_back(c.header);
  std::vector<CellRow> cells;
  cells.reserve(rows.size());
  for (const json& row : rows) {
    CellRow& out = cells.emplace_back();
    for (const ExportColumn& c : columns) out.push_back(cellOf(row, c));
  }
  exportExcel(ctx, fileName, headers, cells);
}

}  // namespace tv
