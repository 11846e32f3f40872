// The five delivery reports over a day or month range, and their detail exports.
#include "server/export.h"
#include "server/handlers/handlers.h"
#include "server/helpers.h"

namespace tv {
namespace {

// Compared as text with the stored values, both ends included; never validated.
struct Range {
  std::string start;
  std::string end;

  // Start before end, the order in which the statements' placeholders expect them.
  db::Args args() const { return {start, end}; }
  // Echoes the range actually used, so the client also learns the defaults that were filled in.
  void addTo(json& data) const {
    data["start"] = start;
    data["end"] = end;
  }
};

// The last 30 days including today unless the query names its ends.
Range dayRange(const Context& ctx) {
  const std::string today = db::Today();
  Range r{ctx.query("start"), ctx.query("end")};
  if (r.end.empty()) r.end = today;
  // Minus 29, because both ends count: with today the 30th of a month, the range starts on the 1st
  // and spans 30 days.
  if (r.start.empty()) r.start = db::AddDays(today, -29);
  return r;
}

// Each missing end becomes the current month, so without parameters the range is this one month,
// and a start alone runs up to it.
Range monthRange(const Context& ctx) {
  const std::string month = db::MonthOf(db::Today());
  Range r{ctx.query("start"), ctx.query("end")};
  if (r.start.empty()) r.start = month;
  if (r.end.empty()) r.end = month;
  return r;
}

// ---- statements ----

// Arrival records count only with a punched time; their task and its line must exist.
constexpr std::string_view kPunchJoins = "FROM track t JOIN task k ON k.id=t.task_id JOIN line l ON l.id=k.line_id ";
// Comparing only the first ten characters drops the time of day; otherwise an arrival at 10:00 on
// the last day would sort after the bare end date and be lost. The inequality also drops null
// times, as a comparison with null is not true.
constexpr std::string_view kPunchRange =
    "WHERE t.is_deleted=0 AND t.arrive_at<>'' AND substr(t.arrive_at,1,10) BETWEEN ? AND ? ";

// One row per line. An arrival whose status is none of the three named ones still counts in the
// total, so the three parts need not add up to it.
std::string onTimeSummarySql() {
  return "SELECT l.name AS line_name,COUNT(1) AS total,"
         "SUM(CASE WHEN t.status='正常' THEN 1 ELSE 0 END) AS ontime,"
         "SUM(CASE WHEN t.status='早到' THEN 1 ELSE 0 END) AS early,"
         "SUM(CASE WHEN t.status='晚到' THEN 1 ELSE 0 END) AS late " +
         std::string(kPunchJoins) + std::string(kPunchRange) + "GROUP BY k.line_id ORDER BY k.line_id";
}

// `extra` adds the export's columns.
std::string onTimeListSql(std::string_view extra = "") {
  // The store join has to stand between the other joins and the WHERE, which is why joins and
  // range are separate constants. The added columns must begin with a comma and may use the
  // store's alias s.
  return "SELECT substr(t.arrive_at,1,10) AS date,k.task_no,l.name AS line_name,s.name AS store_name,"
         "s.window_start,s.window_end,t.arrive_at,t.status" +
         std::string(extra) + " " + std::string(kPunchJoins) + "LEFT JOIN store s ON s.id=t.store_id " +
         std::string(kPunchRange) + "ORDER BY t.arrive_at DESC,t.id DESC";
}

// Shared by the per-store totals and the detail export. The left join keeps sign-offs whose store
// row is gone, and the trailing space lets a GROUP BY or ORDER BY be appended.
constexpr std::string_view kSignsOfRange =
    "FROM sign g LEFT JOIN store s ON s.id=g.store_id "
    "WHERE g.is_deleted=0 AND substr(g.sign_at,1,10) BETWEEN ? AND ? ";

// Only the select list; it needs the sign-off range and a GROUP BY behind it. A sign-off with 2
// short and 1 damaged adds 3 to the difference but just 1 to the count of sign-offs with a
// difference.
constexpr std::string_view kDiffSql =
    "SELECT s.store_no,s.name AS store_name,SUM(g.qty_plan) AS plan_qty,"
    "SUM(g.short_qty+g.damage_qty+g.reject_qty) AS diff_qty,SUM(g.short_qty) AS short_qty,"
    "SUM(g.damage_qty) AS damage_qty,SUM(g.reject_qty) AS reject_qty,COUNT(1) AS sign_count,"
    "SUM(CASE WHEN g.short_qty+g.damage_qty+g.reject_qty>0 THEN 1 ELSE 0 END) AS diff_count ";

// Per task date; the sign-off and arrival figures of each date come pre-summed, one row per date.
constexpr std::string_view kSummarySql =
    "WITH days AS (SELECT id,task_date FROM task WHERE is_deleted=0 AND task_date BETWEEN ?1 AND ?2),"
    "signed AS (SELECT d.task_date,SUM(g.qty_plan) AS sign_qty,"
    "SUM(g.short_qty+g.damage_qty+g.reject_qty) AS diff_qty "
    "FROM sign g JOIN days d ON d.id=g.task_id WHERE g.is_deleted=0 GROUP BY d.task_date),"
    "punched AS (SELECT d.task_date,SUM(CASE WHEN t.arrive_at<>'' THEN 1 ELSE 0 END) AS track_total,"
    "SUM(CASE WHEN t.status='正常' THEN 1 ELSE 0 END) AS track_ontime "
    "FROM track t JOIN days d ON d.id=t.task_id WHERE t.is_deleted=0 GROUP BY d.task_date) "
    "SELECT k.task_date AS date,COUNT(DISTINCT k.id) AS task_count,COUNT(DISTINCT k.line_id) AS line_count,"
    "SUM(k.qty) AS qty,SUM(CASE WHEN k.status='已完成' THEN 1 ELSE 0 END) AS completed,"
    "COALESCE(g.sign_qty,0) AS sign_qty,COALESCE(g.diff_qty,0) AS diff_qty,"
    "COALESCE(p.track_total,0) AS track_total,COALESCE(p.track_ontime,0) AS track_ontime "
    "FROM task k LEFT JOIN signed g ON g.task_date=k.task_date LEFT JOIN punched p ON p.task_date=k.task_date "
    "WHERE k.is_deleted=0 AND k.task_date BETWEEN ?1 AND ?2 GROUP BY k.task_date ORDER BY k.task_date DESC";

// A complete select up to the range, to which the report and the export each append their own
// order. Months are compared as text, like days.
constexpr std::string_view kCratesOfRange =
    "SELECT c.month,s.store_no,s.name AS store_name,c.lent,c.returned,c.diff,c.deposit,c.status "
    "FROM crate c LEFT JOIN store s ON s.id=c.store_id WHERE c.is_deleted=0 AND c.month BETWEEN ? AND ? ";

// Begins at FROM because its two users select differently: the report sums the fees, the export
// lists single rows.
constexpr std::string_view kFreightOfRange =
    "FROM freight f LEFT JOIN store s ON s.id=f.store_id WHERE f.is_deleted=0 AND f.period BETWEEN ? AND ? ";

// One row per store and period, newest period first, and within it the highest summed total first.
std::string freightSummarySql() {
  return "SELECT f.period,s.store_no,s.name AS store_name,SUM(f.base_fee) AS base_fee,"
         "SUM(f.mileage_fee) AS mileage_fee,SUM(f.qty_fee) AS qty_fee,SUM(f.cold_fee) AS cold_fee,"
         "SUM(f.toll_fee) AS toll_fee,SUM(f.total) AS total,SUM(f.paid_amount) AS paid_amount " +
         std::string(kFreightOfRange) + "GROUP BY f.store_id,f.period ORDER BY f.period DESC,total DESC";
}

// ---- exports ----

struct ReportExport {
  std::string_view type;
  bool monthly;
  std::string_view fileName;
  std::string sql;
  std::vector<ExportColumn> columns;
};

const std::vector<ReportExport>& reportExports() {
  using C = ExportColumn;
  // Built once on the first call and kept for the program's life, so references and iterators into
  // it stay valid. In the on-time entry, COALESCE keeps a missing window end from turning the
  // whole joined text into null. The summary entry reads the task table alone and does without the
  // sign-off and arrival figures of the on-screen report.
  static const std::vector<ReportExport> exports = {
      {"ontime", false, "配送准点率报表",
       onTimeListSql(",COALESCE(s.window_start,'')||'-'||COALESCE(s.window_end,'') AS window,t.temp"),
       {{"日期", "date"}, {"任务单号", "task_no"}, {"线路", "line_name"}, {"门店", "store_name"},
        {"收货时段", "window"}, {"到店时间", "arrive_at"}, {"准点状态", "status"}, {"厢温", "temp", C::Number}}},
      {"diff", false, "配送差异率报表",
       "SELECT g.sign_no,substr(g.sign_at,1,10) AS date,s.name AS store_name,g.qty_plan,g.short_qty,"
       "g.damage_qty,g.reject_qty,g.status,g.receiver " +
           std::string(kSignsOfRange) + "ORDER BY g.id DESC",
       {{"签收单号", "sign_no"}, {"日期", "date"}, {"门店", "store_name"}, {"应收", "qty_plan", C::Integer},
        {"少货", "short_qty", C::Integer}, {"破损", "damage_qty", C::Integer}, {"拒收", "reject_qty", C::Integer},
        {"状态", "status"}, {"收货人", "receiver"}}},
      {"summary", false, "配送汇总报表",
       "SELECT task_date AS date,COUNT(DISTINCT id) AS task_count,COUNT(DISTINCT line_id) AS line_count,"
       "SUM(qty) AS qty,SUM(CASE WHEN status='已完成' THEN 1 ELSE 0 END) AS completed FROM task "
       "WHERE is_deleted=0 AND task_date BETWEEN ? AND ? GROUP BY task_date ORDER BY task_date DESC",
       {{"配送日期", "date"}, {"任务数", "task_count", C::Integer}, {"线路数", "line_count", C::Integer},
        {"配送件数", "qty", C::Integer}, {"已完成任务", "completed", C::Integer}}},
      {"crate", true, "周转箱流转报表", std::string(kCratesOfRange) + "ORDER BY c.month DESC",
       {{"月份", "month"}, {"门店编号", "store_no"}, {"门店", "store_name"}, {"借出", "lent", C::Integer},
        {"已还", "returned", C::Integer}, {"差额", "diff", C::Integer}, {"押金", "deposit", C::Number},
        {"状态", "status"}}},
      {"freight", true, "运费汇总报表",
       "SELECT f.period,s.store_no,s.name AS store_name,f.base_fee,f.mileage_fee,f.qty_fee,f.cold_fee,"
       "f.toll_fee,f.total,f.paid_amount,f.status " +
           std::string(kFreightOfRange) + "ORDER BY f.period DESC",
       {{"期间", "period"}, {"门店编号", "store_no"}, {"门店", "store_name"}, {"线路基价", "base_fee", C::Number},
        {"里程费", "mileage_fee", C::Number}, {"件数费", "qty_fee", C::Number}, {"冷链附加", "cold_fee", C::Number},
        {"过路费", "toll_fee", C::Number}, {"合计", "total", C::Number}, {"已回款", "paid_amount", C::Number},
        {"状态", "status"}}},
  };
  return exports;
}

// Cells of the report rows; a number that was never recorded (an arrival without a
// temperature) stays an empty cell instead of reading as 0.
std::vector<CellRow> reportCells(const db::Rows& rows, const std::vector<ExportColumn>& columns) {
  std::vector<CellRow> cells;
  cells.reserve(rows.size());
  for (const json& row : rows) {
    // The reference stays valid while its row is filled, as no other row is added meanwhile.
    CellRow& out = cells.emplace_back();
    for (const ExportColumn& c : columns) {
      // The key is tested first because reading a missing key from a const json object is not
      // allowed; a missing column is then treated like null.
      const json& value = row.contains(c.key) ? row[c.key] : json();
      // Text is decided before the null test, so only number columns get the empty cell.
      if (c.kind == ExportColumn::Text) out.emplace_back(asString(value));
      else if (value.is_null()) out.emplace_back(std::monostate{});
      else if (c.kind == ExportColumn::Integer) out.emplace_back(asInt64(value));
      else out.emplace_back(asFloat(value));
    }
  }
  return cells;
}

}  // namespace

// Answers rates per line and overall, together with the single arrivals behind them.
void reportOnTime(Context& ctx) {
  const Range range = dayRange(ctx);
  // Passed through to the client only. The counts rely on the status stored with each arrival, so
  // changing this setting does not alter them here.
  const int64_t tolerance = cfgInt("ontime_tolerance", 30);
  auto summary = db::QueryMaps(onTimeSummarySql(), range.args());
  if (!summary) return ctx.fail(500, "统计准点率失败");
  int64_t total = 0, ontime = 0;
  for (json& line : *summary) {
    const int64_t lineTotal = asInt64(line["total"]), lineOnTime = asInt64(line["ontime"]);
    // The whole comes first and the part second in ratePercent.
    line["rate"] = ratePercent(lineTotal, lineOnTime);
    total += lineTotal;
    ontime += lineOnTime;
  }
  auto list = db::QueryMaps(onTimeListSql(), range.args());
  // The overall rate comes from the summed counts, not from the lines' rates: 9 of 10 and 1 of 2
  // give 10 of 12, about 83 percent, where the average of the rates would be 70. The sums have to
  // be finished before the rows are moved out.
  json data = {{"summary", std::move(*summary)},
               {"list", list ? std::move(*list) : json()},
               {"total", total},
               {"ontime", ontime},
               {"rate", ratePercent(total, ontime)},
               {"tolerance", tolerance}};
  range.addTo(data);
  ctx.ok(data);
}

// Differences per store, largest first, with each rate measured against the planned pieces.
void reportDiff(Context& ctx) {
  const Range range = dayRange(ctx);
  auto list = db::QueryMaps(std::string(kDiffSql) + std::string(kSignsOfRange) +
                                "GROUP BY g.store_id ORDER BY diff_qty DESC,g.store_id",
                            range.args());
  if (!list) return ctx.fail(500, "统计差异率失败");
  int64_t plan = 0, diff = 0, diffCount = 0;
  for (json& store : *list) {
    const int64_t storePlan = asInt64(store["plan_qty"]), storeDiff = asInt64(store["diff_qty"]);
    store["rate"] = ratePercent(storePlan, storeDiff);
    plan += storePlan;
    diff += storeDiff;
    diffCount += asInt64(store["diff_count"]);
  }
  // The overall rate is weighted by pieces again: 4 of 200 and 3 of 50 make 7 of 250, which is 2.8
  // percent.
  json data = {{"list", std::move(*list)},
               {"plan_qty", plan},
               {"diff_qty", diff},
               {"diff_count", diffCount},
               {"rate", ratePercent(plan, diff)}};
  range.addTo(data);
  ctx.ok(data);
}

void reportSummary(Context& ctx) {
  const Range range = dayRange(ctx);
  // The statement numbers its placeholders, so the two arguments serve both places where the range
  // is needed.
  auto list = db::QueryMaps(kSummarySql, range.args());
  if (!list) return ctx.fail(500, "统计配送汇总失败");
  int64_t tasks = 0, qty = 0, signQty = 0, diffQty = 0;
  for (json& day : *list) {
    // Measured against the day's punched arrivals, not its tasks. Days without arrival records
    // come with 0 for both figures.
    day["ontime_rate"] = ratePercent(asInt64(day["track_total"]), asInt64(day["track_ontime"]));
    tasks += asInt64(day["task_count"]);
    qty += asInt64(day["qty"]);
    signQty += asInt64(day["sign_qty"]);
    diffQty += asInt64(day["diff_qty"]);
  }
  // The number of lines is not totalled: it is distinct within a day only, and a line driving on
  // two days would be counted twice.
  json data = {{"list", std::move(*list)}, {"task_count", tasks}, {"qty", qty}, {"sign_qty", signQty},
               {"diff_qty", diffQty}};
  range.addTo(data);
  ctx.ok(data);
}

void reportCrate(Context& ctx) {
  const Range range = monthRange(ctx);
  auto list = db::QueryMaps(std::string(kCratesOfRange) + "ORDER BY c.month DESC,c.diff DESC", range.args());
  if (!list) return ctx.fail(500, "统计周转箱失败");
  int64_t lent = 0, returned = 0;
  double deposit = 0;
  for (const json& row : *list) {
    lent += asInt64(row["lent"]);
    returned += asInt64(row["returned"]);
    deposit += asFloat(row["deposit"]);
  }
  // The overall difference is derived from the two sums, 50 lent and 30 returned giving 20. The
  // deposit is rounded once, after adding up.
  json data = {{"list", std::move(*list)}, {"lent", lent}, {"returned", returned}, {"diff", lent - returned},
               {"deposit", roundMoney(deposit)}};
  range.addTo(data);
  ctx.ok(data);
}

void reportFreight(Context& ctx) {
  const Range range = monthRange(ctx);
  auto list = db::QueryMaps(freightSummarySql(), range.args());
  if (!list) return ctx.fail(500, "统计运费失败");
  double total = 0, paid = 0;
  for (json& row : *list) {
    // Rounds the sums in place before anything is derived from them, so the unpaid amount and the
    // totals agree with the figures shown in the rows.
    for (const char* key : {"base_fee", "mileage_fee", "qty_fee", "cold_fee", "toll_fee", "total", "paid_amount"}) {
      row[key] = roundMoney(asFloat(row[key]));
    }
    const double rowTotal = asFloat(row["total"]), rowPaid = asFloat(row["paid_amount"]);
    // A total of 120.50 with 100 paid leaves 20.50; rounding again removes what the floating-point
    // subtraction may leave behind.
    row["unpaid"] = roundMoney(rowTotal - rowPaid);
    total += rowTotal;
    paid += rowPaid;
  }
  json data = {{"list", std::move(*list)}, {"total", roundMoney(total)}, {"paid", roundMoney(paid)},
               {"unpaid", roundMoney(total - paid)}};
  range.addTo(data);
  ctx.ok(data);
}

// Finds the report by type, runs its statement over the fitting range and writes the rows as a
// sheet. A further export needs just another entry in the list.
void exportReport(Context& ctx) {
  const std::string type = ctx.param("type");
  const auto& exports = reportExports();
  const auto report = std::ranges::find(exports, type, &ReportExport::type);
  // Must come before the first use of the iterator, which points at no entry for an unknown type.
  if (report == exports.end()) return ctx.fail(400, "未知的报表类型");
  const Range range = report->monthly ? monthRange(ctx) : dayRange(ctx);
  auto rows = db::QueryMaps(report->sql, range.args());
  // An empty sheet would read as a period without business.
  if (!rows) return ctx.fail(500, "导出失败，请稍后重试");
  std::vector<std::string> headers;
  for (const ExportColumn& c : report->columns) headers.emplace_back(c.header);
  // Headers and cells are both built from the same column list in the same order, which keeps each
  // value under its heading.
  exportExcel(ctx, report->fileName, headers, reportCells(*rows, report->columns));
}

}  // namespace tv
