#include "server/export.h"
#include "server/handlers/handlers.h"
#include "server/helpers.h"

namespace tv {

void listLogs(Context& ctx) {
  Conditions where;
  if (std::string keyword = trim(ctx.query("keyword")); !keyword.empty()) {
    where.like({"username", "module", "action", "target"}, keyword);
  }
  if (std::string module = ctx.query("module"); !module.empty()) where.add("module=?", {module});
  if (std::string date = ctx.query("date"); !date.empty()) where.add("substr(created_at,1,10)=?", {date});
  answerPage(ctx, "SELECT COUNT(1) FROM sys_log WHERE ", "SELECT * FROM sys_log WHERE ", "id DESC", where,
             "查询操作日志失败");
}

// The newest entries whatever the list's filters; a failed query exports the header row alone.
void exportLogs(Context& ctx) {
  static const std::vector<std::pair<std::string, const char*>> kColumns = {
      {"时间", "created_at"}, {"账号", "username"},    {"模块", "module"},     {"操作", "action"},
      {"对象", "target"},     {"操作前", "before_val"}, {"操作后", "after_val"}, {"IP", "ip"},
  };
  std::vector<std::string> headers;
  for (const auto& column : kColumns) headers.push_back(column.first);

  std::vector<CellRow> cells;
  if (auto rows = db::QueryMaps("SELECT * FROM sys_log ORDER BY id DESC LIMIT 5000")) {
    cells.reserve(rows->size());
    for (const db::Row& row : *rows) {
      CellRow& cellRow = cells.emplace_back();
      for (const auto& column : kColumns) cellRow.emplace_back(asString(row[column.second]));
    }
  }
  exportExcel(ctx, "操作日志", headers, cells);
}

}  // namespace tv
