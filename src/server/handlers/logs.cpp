/*
 * Serves the operation log from the sys_log table, once as a filtered page and once as a download.
 * Both run newest first by id, and both are plain reads that write no log entry here.
 */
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
  // Compares the first ten characters of the timestamp, the length of YYYY-MM-DD, so the filter
  // must be a full date in the stored form.
  if (std::string date = ctx.query("date"); !date.empty()) where.add("substr(created_at,1,10)=?", {date});
  answerPage(ctx, "SELECT COUNT(1) FROM sys_log WHERE ", "SELECT * FROM sys_log WHERE ", "id DESC", where,
             "查询操作日志失败");
}

// The newest entries whatever the list's filters; a failed read still downloads the header row.
void exportLogs(Context& ctx) {
  static const std::vector<ExportColumn> kColumns = {
      {"时间", "created_at"}, {"账号", "username"},    {"模块", "module"},     {"操作", "action"},
      {"对象", "target"},     {"操作前", "before_val"}, {"操作后", "after_val"}, {"IP", "ip"},
  };
  auto rows = db::QueryMaps("SELECT * FROM sys_log ORDER BY id DESC LIMIT 5000");
  exportRowMaps(ctx, "操作日志", kColumns, rows ? *rows : db::Rows::array());
}

}  // namespace tv
