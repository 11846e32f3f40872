#include "server/export.h"

#include <malloc.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "server/helpers.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFailed = "导出失败，请稍后重试";

// A directory only this process can read, removed when it goes out of scope.
class PrivateTempDir {
 public:
  PrivateTempDir() {
    std::string pattern = (fs::temp_directory_path() / "trevanto-export-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~PrivateTempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  PrivateTempDir(const PrivateTempDir&) = delete;
  PrivateTempDir& operator=(const PrivateTempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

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

// One sheet written top to bottom. In constant-memory mode a row leaves memory
// for the sheet's temporary file when the next one begins, and texts are
// stored in their cells rather than in a shared table.
class SheetWriter {
 public:
  template <typename Headers>
  explicit SheetWriter(const Headers& headers) {
    if (dir_.path().empty()) return;
    file_ = dir_.path() + "/export.xlsx";
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(dir_.path().c_str());
    wb_ = workbook_new_opt(file_.c_str(), &options);
    if (wb_ == nullptr) return;
    ws_ = workbook_add_worksheet(wb_, "数据");
    lxw_format* header = headerFormat(wb_);
    money_ = moneyFormat(wb_);
    lxw_col_t col = 0;
    for (const auto& h : headers) {
      const std::string text(h);
      worksheet_write_string(ws_, 0, col, text.c_str(), header);
      worksheet_set_column(ws_, col, col, static_cast<double>(std::max<size_t>(16, 2 * text.size())), nullptr);
      ++col;
    }
  }
  ~SheetWriter() {
    if (wb_ != nullptr) lxw_workbook_free(wb_);
  }
  SheetWriter(const SheetWriter&) = delete;
  SheetWriter& operator=(const SheetWriter&) = delete;

  bool ready() const { return ws_ != nullptr; }
  void nextRow() { ++row_; }

  // `text` must be followed by a NUL, as texts of a statement and std::string are.
  void text(lxw_col_t col, std::string_view text) { worksheet_write_string(ws_, row_, col, text.data(), nullptr); }

  void cell(lxw_col_t col, const CellValue& value) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::string>) text(col, v);
          else if constexpr (std::is_same_v<T, int64_t>) worksheet_write_number(ws_, row_, col, static_cast<double>(v), nullptr);
          else if constexpr (std::is_same_v<T, double>) worksheet_write_number(ws_, row_, col, v, nullptr);
          else if constexpr (std::is_same_v<T, MoneyCell>) worksheet_write_number(ws_, row_, col, v.value, money_);
        },
        value);
  }

  // Writes the file and reads its bytes back; the temporary directory goes with this writer.
  db::Result<std::string> finish() {
    lxw_workbook* wb = std::exchange(wb_, nullptr);
    if (wb == nullptr || workbook_close(wb) != LXW_NO_ERROR) return std::unexpected(db::Error{std::string(kFailed)});
    std::ifstream in(file_, std::ios::binary | std::ios::ate);
    const std::streamsize size = in.tellg();
    if (!in || size <= 0) return std::unexpected(db::Error{std::string(kFailed)});
    std::string bytes(static_cast<size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size)) return std::unexpected(db::Error{std::string(kFailed)});
    return bytes;
  }

 private:
  PrivateTempDir dir_;
  std::string file_;
  lxw_workbook* wb_ = nullptr;
  lxw_worksheet* ws_ = nullptr;
  lxw_format* money_ = nullptr;
  lxw_row_t row_ = 0;
};

// The cells of a query's rows packed one after another while the statement
// steps, so the connection is free again before the sheet is written.
class PackedCells {
 public:
  void text(std::string_view text) {
    bytes_ += static_cast<char>(kText);
    const auto size = static_cast<uint32_t>(text.size());
    append(size);
    bytes_.append(text.data(), size);
    bytes_ += '\0';
  }
  void cell(const CellValue& value) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::monostate>) bytes_ += static_cast<char>(kEmpty);
          else if constexpr (std::is_same_v<T, std::string>) text(v);
          else if constexpr (std::is_same_v<T, int64_t>) tagged(kInteger, v);
          else if constexpr (std::is_same_v<T, double>) tagged(kNumber, v);
          else if constexpr (std::is_same_v<T, MoneyCell>) tagged(kMoney, v.value);
        },
        value);
  }
  void endRow() { bytes_ += static_cast<char>(kRowEnd); }

  void writeTo(SheetWriter& sheet) const {
    const char* p = bytes_.data();
    const char* end = p + bytes_.size();
    lxw_col_t col = 0;
    if (p != end) sheet.nextRow();
    while (p != end) {
      const auto tag = static_cast<Tag>(*p++);
      if (tag == kRowEnd) {
        col = 0;
        if (p != end) sheet.nextRow();
        continue;
      }
      if (tag == kText) {
        const auto size = read<uint32_t>(p);
        sheet.text(col, std::string_view(p, size));
        p += size + 1;
      } else if (tag == kInteger) {
        sheet.cell(col, read<int64_t>(p));
      } else if (tag == kNumber) {
        sheet.cell(col, read<double>(p));
      } else if (tag == kMoney) {
        sheet.cell(col, MoneyCell{read<double>(p)});
      }
      ++col;
    }
  }

 private:
  enum Tag : char { kEmpty, kText, kInteger, kNumber, kMoney, kRowEnd };

  template <typename T>
  void append(T v) {
    bytes_.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  template <typename T>
  void tagged(Tag tag, T v) {
    bytes_ += static_cast<char>(tag);
    append(v);
  }
  template <typename T>
  static T read(const char*& p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
  }

  std::string bytes_;
};

void answerWorkbook(Context& ctx, std::string_view fileName, db::Result<std::string> bytes) {
  if (!bytes) return ctx.fail(500, kFailed);
  ctx.file(kWorkbookType, std::string(fileName) + ".xlsx", std::move(*bytes));
}

// Declared first in every export, so that it acts after the export's buffers
// are freed: the memory goes back to the system instead of staying in the
// thread's arena. Buffers from 256 KB up (packed cells, workbook bytes, the
// answer) get their own mapping, unmapped when freed; by default the allocator
// raises that bound to the largest buffer freed so far and keeps every later
// one in the arena.
class MemoryGivenBack {
 public:
  MemoryGivenBack() {
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 256 * 1024); });
  }
  ~MemoryGivenBack() { malloc_trim(0); }
  MemoryGivenBack(const MemoryGivenBack&) = delete;
  MemoryGivenBack& operator=(const MemoryGivenBack&) = delete;
};

CellValue cellOf(const json& value, ExportColumn::Kind kind) {
  switch (kind) {
    case ExportColumn::Integer: return asInt64(value);
    case ExportColumn::Number: return asFloat(value);
    case ExportColumn::Money: return MoneyCell{asFloat(value)};
    case ExportColumn::Text: break;
  }
  return asString(value);
}

std::vector<std::string_view> headersOf(const std::vector<ExportColumn>& columns) {
  std::vector<std::string_view> headers;
  for (const ExportColumn& c : columns) headers.push_back(c.header);
  return headers;
}

// The statement column each export column shows; as in a row map, the last of
// two equal names wins. -1 for a key the statement does not have.
std::vector<int> columnIndexes(const db::RowView& row, const std::vector<ExportColumn>& columns) {
  std::vector<int> indexes;
  for (const ExportColumn& c : columns) {
    int found = -1;
    for (int i = 0; i < row.size(); ++i) {
      if (row.name(i) == c.key) found = i;
    }
    indexes.push_back(found);
  }
  return indexes;
}

}  // namespace

db::Result<std::string> buildWorkbook(const std::vector<std::string>& headers, const std::vector<CellRow>& rows) {
  SheetWriter sheet(headers);
  if (!sheet.ready()) return std::unexpected(db::Error{std::string(kFailed)});
  for (const CellRow& row : rows) {
    sheet.nextRow();
    for (size_t j = 0; j < row.size(); ++j) sheet.cell(static_cast<lxw_col_t>(j), row[j]);
  }
  return sheet.finish();
}

void exportExcel(Context& ctx, std::string_view fileName, const std::vector<std::string>& headers,
                 const std::vector<CellRow>& rows) {
  const MemoryGivenBack memory;
  answerWorkbook(ctx, fileName, buildWorkbook(headers, rows));
}

void exportRowMaps(Context& ctx, std::string_view fileName, const std::vector<ExportColumn>& columns,
                   const db::Rows& rows) {
  const MemoryGivenBack memory;
  SheetWriter sheet(headersOf(columns));
  if (!sheet.ready()) return answerWorkbook(ctx, fileName, std::unexpected(db::Error{}));
  const json missing;
  for (const json& row : rows) {
    sheet.nextRow();
    for (size_t j = 0; j < columns.size(); ++j) {
      auto it = row.find(columns[j].key);
      sheet.cell(static_cast<lxw_col_t>(j), cellOf(it != row.end() ? *it : missing, columns[j].kind));
    }
  }
  answerWorkbook(ctx, fileName, sheet.finish());
}

void exportRows(Context& ctx, std::string_view fileName, const std::vector<ExportColumn>& columns, std::string_view sql,
                const db::Args& args, std::string_view failMessage) {
  const MemoryGivenBack memory;
  PackedCells cells;
  std::vector<int> indexes;
  auto read = db::QueryEach(sql, args, [&](const db::RowView& row) {
    if (indexes.empty()) indexes = columnIndexes(row, columns);
    for (size_t j = 0; j < columns.size(); ++j) {
      const int i = indexes[j];
      if (i >= 0 && columns[j].kind == ExportColumn::Text && row.isText(i)) {
        cells.text(row.text(i));
      } else {
        cells.cell(cellOf(i >= 0 ? row.value(i) : json(), columns[j].kind));
      }
    }
    cells.endRow();
  });
  if (!read) {
    ctx.fail(500, failMessage);
    return;
  }
  SheetWriter sheet(headersOf(columns));
  if (!sheet.ready()) return answerWorkbook(ctx, fileName, std::unexpected(db::Error{}));
  cells.writeTo(sheet);
  answerWorkbook(ctx, fileName, sheet.finish());
}

}  // namespace tv
