// Arrival punches at the stores of a task on the road, judged against each
// store's receiving window; the arrival list and export.
#include <algorithm>
#include <chrono>
#include <optional>

#include "server/domain/cold_chain.h"
#include "server/export.h"
#include "server/handlers/handlers.h"
#include "server/helpers.h"

namespace tv {
namespace {

using LocalTime = std::chrono::local_seconds;

// An id left at 0 is turned away by punchTrack, which wants both ids to be at least 1. An empty
// arrive_at has a meaning of its own: arrivalText reads it as the current time.
struct punchReq {
  int64_t task_id = 0;
  int64_t store_id = 0;
  std::string arrive_at;
  std::string leave_at;
  double temp = 0;
  std::string remark;
  void fields(Binder& b) {
    b("task_id", task_id)("store_id", store_id)("arrive_at", arrive_at)("leave_at", leave_at);
    b("temp", temp)("remark", remark);
  }
};

// The two digits at `at`, or -1.
int twoDigits(std::string_view text, size_t at) {
  // Both indexes are read unchecked, so the caller has to know that at + 1 lies inside the text.
  // "07" gives 0 * 10 + 7 = 7, while "7:" gives -1, a value no digit pair can produce.
  const char a = text[at], b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
  return (a - '0') * 10 + (b - '0');
}

// "YYYY-MM-DD hh:mm", with `withSeconds` "YYYY-MM-DD hh:mm:ss", read strictly:
// two-digit fields, a real calendar day, hours 00-23, nothing carried over
// into the next field (2026-02-30 or 24:00 are no times).
std::optional<LocalTime> readLocalTime(std::string_view text, bool withSeconds) {
  // This test comes first because it makes every index below valid: the minute ends at index 15 of
  // 16 characters, the second at index 18 of 19.
  if (text.size() != (withSeconds ? 19u : 16u)) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':') return std::nullopt;
  if (withSeconds && text[16] != ':') return std::nullopt;
  // The year is read as two pairs, so 2026 arrives as 20 and 26 and is put together below as 20 *
  // 100 + 26. Without seconds the second is a plain 0.
  const int century = twoDigits(text, 0), yy = twoDigits(text, 2), month = twoDigits(text, 5), day = twoDigits(text, 8),
            hour = twoDigits(text, 11), minute = twoDigits(text, 14), second = withSeconds ? twoDigits(text, 17) : 0;
  // One unreadable pair is -1 and pulls the minimum below zero. Month and day must have passed
  // this before they are cast to unsigned.
  if (std::min({century, yy, month, day, hour, minute, second}) < 0) return std::nullopt;
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(century * 100 + yy),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // The year_month_day constructor accepts any numbers; ok() is what refuses month 0 or 13, day 0,
  // 31 April and 29 February outside leap years.
  if (!date.ok()) return std::nullopt;
  return std::chrono::local_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
         std::chrono::seconds(second);
}

// The arrival as stored: the current time for an empty text, a full time as
// sent, or a clock time "hh:mm" on the task's date. Texts are taken untrimmed.
std::optional<std::string> arrivalText(std::string_view sent, std::string_view taskDate) {
  // Trimming serves only the test for blank text. punch parses the returned text as a full time
  // and dereferences the result unchecked, so db::Now() has to deliver "YYYY-MM-DD hh:mm:ss".
  if (trim(sent).empty()) return db::Now();
  // A full time keeps its own date, which need not be the task's.
  if (readLocalTime(sent, true)) return std::string(sent);
  // "08:15" on a task of 2026-03-05 becomes "2026-03-05 08:15", which has the required 16
  // characters, and is stored as "2026-03-05 08:15:00". "8:15" is one character short and gives no
  // arrival.
  const std::string onTaskDay = std::string(taskDate) + " " + std::string(sent);
  if (readLocalTime(onTaskDay, false)) return onTaskDay + ":00";
  return std::nullopt;
}

// Beyond this many minutes every plausible arrival lies inside (or outside) the window anyway;
// the bound keeps the arithmetic of a mistyped tolerance from overflowing.
constexpr int64_t kToleranceBound = 1'000'000'000;

// "早到" before the window start less the tolerance, "晚到" after its end plus
// the tolerance, else "正常" (also when a window text cannot be read).
std::string_view evaluateArrival(std::string_view taskDate, LocalTime arrival, std::string_view windowStart,
                                 std::string_view windowEnd, int64_t toleranceMinutes) {
  // Both window ends are placed on the task's date and compared as whole date-times, so an arrival
  // in the small hours of the next day counts as late, not as early.
  const std::string day = std::string(taskDate) + " ";
  const auto start = readLocalTime(day + std::string(windowStart), false);
  const auto end = readLocalTime(day + std::string(windowEnd), false);
  if (!start || !end) return "正常";
  const std::chrono::minutes tolerance(std::clamp(toleranceMinutes, -kToleranceBound, kToleranceBound));
  // The limits themselves still count as on time. With a window of 08:00 to 10:00 and 30 minutes
  // of tolerance, 07:30:00 and 10:30:00 are normal, 07:29:59 is early and 10:30:01 is late.
  if (arrival < *start - tolerance) return "早到";
  if (arrival > *end + tolerance) return "晚到";
  return "正常";
}

// The fixed warning of a box temperature outside the layer's limits; it never stops the punch.
std::string_view arrivalWarning(std::string_view layer, double temp, const domain::ColdLimits& limits) {
  // The limits and the layer's meaning are judged in domain::coldBreach; here its result only
  // becomes a text. No breach gives an empty text, which punchTrack passes on in the answer.
  switch (domain::coldBreach(layer, temp, limits)) {
    case domain::ColdBreach::Chilled:
      return "到店厢温超出冷藏 0~4℃ 标准，请及时处理";
    case domain::ColdBreach::Frozen:
      return "到店厢温未达到冷冻 ≤-18℃ 标准，请及时处理";
    case domain::ColdBreach::None:
      break;
  }
  return "";
}

// What punchTrack needs for the log entry and the answer once the transaction is over, so nothing
// has to be read again.
struct Punched {
  std::string storeName;
  std::string taskNo;
  std::string verdict;
  std::string warning;
};

constexpr std::string_view kOutsideTask = "该门店不在本次配送任务范围内";

// One transaction from the task's status to the write, so two first punches of
// one task and store leave one record.
Step<Punched> punch(db::Tx& tx, const Request& req, const punchReq& body, int64_t tolerance,
                    const domain::ColdLimits& limits) {
  // The result has two levels: the outer one is empty when the lookup failed, the inner one when
  // there is no such task. Both answer 404 here.
  auto found = findScopedTask(tx, req, body.task_id);
  if (!found || !*found) return refuse(404, "配送任务不存在");
  const db::Row& task = **found;
  if (asString(task["status"]) != "配送中") return refuse(400, "任务尚未发车或已结束，无法打卡");
  if (!reachesStore(req, body.store_id)) return refuse(400, kOutsideTask);
  // A store belongs to a task through the task's wave: at least one live wave_order row must lead
  // to an order of that store.
  auto orders = tx.QueryInt(
      "SELECT COUNT(1) FROM wave_order w JOIN order_h o ON o.id=w.order_id "
      "WHERE w.wave_id=? AND w.is_deleted=0 AND o.store_id=?",
      {asInt64(task["wave_id"]), body.store_id});
  if (!orders) return refuse(500, "到店打卡失败");
  if (*orders == 0) return refuse(400, kOutsideTask);
  // Here the two levels are told apart: a failed query answers 500, a missing or deleted store
  // 400.
  auto store =
      tx.QueryOne("SELECT name,window_start,window_end FROM store WHERE id=? AND is_deleted=0", {body.store_id});
  if (!store) return refuse(500, "到店打卡失败");
  if (!*store) return refuse(400, "门店不存在");

  const std::string taskDate = asString(task["task_date"]);
  const auto arrival = arrivalText(body.arrive_at, taskDate);
  if (!arrival) return refuse(400, "到店时间格式不正确");
  // The parse is dereferenced without a test because arrivalText hands back only texts in the
  // layout with seconds. Change that function's results and this line has to follow.
  const std::string verdict(evaluateArrival(taskDate, *readLocalTime(*arrival, true),
                                            asString((**store)["window_start"]), asString((**store)["window_end"]),
                                            tolerance));

  const int64_t taskId = task["id"].get<int64_t>();
  const std::string now = db::Now();
  const std::string remark = trim(body.remark);
  // A repeated punch finds the live record with the lowest id and overwrites it, so the last punch
  // counts: arrival, temperature, verdict and remark are all replaced, while created_at keeps the
  // time of the first.
  auto existing =
      tx.QueryOne("SELECT id FROM track WHERE task_id=? AND store_id=? AND is_deleted=0 ORDER BY id LIMIT 1",
                  {taskId, body.store_id});
  if (!existing) return refuse(500, "到店打卡失败");
  auto written =
      *existing ? tx.Exec("UPDATE track SET arrive_at=?,leave_at=?,temp=?,status=?,remark=?,updated_at=? WHERE id=?",
                          {*arrival, body.leave_at, body.temp, verdict, remark, now, (**existing)["id"].get<int64_t>()})
                : tx.Exec(
                      "INSERT INTO track(task_id,store_id,arrive_at,leave_at,temp,status,remark,created_at,"
                      "updated_at) VALUES(?,?,?,?,?,?,?,?,?)",
                      {taskId, body.store_id, *arrival, body.leave_at, body.temp, verdict, remark, now, now});
  if (!written) return refuse(500, "到店打卡失败");
  return Punched{asString((**store)["name"]), asString(task["task_no"]), verdict,
                 std::string(arrivalWarning(asString(task["temp_layer"]), body.temp, limits))};
}

// The conditions use the aliases t and k, so the result fits only a query built on kTrackJoins.
// The export passes false and ignores the query parameters.
Conditions listConditions(const Context& ctx, bool withFilters) {
  Conditions where;
  where.add("t.is_deleted=0");
  if (withFilters) {
    if (std::string status = ctx.query("status"); !status.empty()) where.add("t.status=?", {status});
    if (std::string date = ctx.query("task_date"); !date.empty()) where.add("k.task_date=?", {date});
    // For ids "0" means no filter, just like an empty parameter.
    if (std::string line = ctx.query("line_id"); !line.empty() && line != "0") where.add("k.line_id=?", {line});
    if (std::string store = ctx.query("store_id"); !store.empty() && store != "0") where.add("t.store_id=?", {store});
  }
  // Stands outside the filter branch on purpose of both callers: the export has to be narrowed to
  // the account's scope as much as the list.
  applyScope(ctx.req, where, "k.line_id", "t.store_id");
  return where;
}

// The closing space separates the list from the FROM that listTracks appends directly. The export
// continues it with a comma and two more columns.
constexpr std::string_view kTrackColumns =
    "t.*,k.task_no,k.task_date,k.line_id,l.name AS line_name,s.name AS store_name,s.store_no,"
    "s.window_start,s.window_end ";
// Left joins keep a record whose task, line or store row is not found. The text ends in WHERE, so
// at least one condition must follow; listConditions starts with t.is_deleted=0 and thereby
// supplies it.
constexpr std::string_view kTrackJoins =
    "FROM track t LEFT JOIN task k ON k.id=t.task_id LEFT JOIN line l ON l.id=k.line_id "
    "LEFT JOIN store s ON s.id=t.store_id WHERE ";

}  // namespace

void punchTrack(Context& ctx) {
  punchReq body;
  if (!ctx.bind(body, kBadBody)) return;
  if (body.task_id < 1 || body.store_id < 1) return ctx.fail(400, "请选择配送任务和门店");
  // Tolerance and limits are read once, before the transaction opens, and handed to punch as plain
  // values.
  const int64_t tolerance = cfgInt("ontime_tolerance", 30);
  const domain::ColdLimits limits = domain::readColdLimits();
  auto punched = inTransaction("到店打卡失败", [&](db::Tx& tx) { return punch(tx, ctx.req, body, tolerance, limits); });
  if (!punched) return ctx.fail(punched.error());
  // Reached only when the transaction succeeded, so a refused punch leaves no entry in the log.
  logAction(ctx.req, "配送签收", "到店打卡", punched->storeName, "", punched->taskNo + " " + punched->verdict);
  ctx.ok(json{{"message", "到店打卡成功"}, {"status", punched->verdict}, {"warning", punched->warning}});
}

void listTracks(Context& ctx) {
  Conditions where = listConditions(ctx, true);
  answerRows(ctx,
             "SELECT " + std::string(kTrackColumns) + std::string(kTrackJoins) + where.sql() + " ORDER BY t.id DESC",
             where.args(), "查询到店记录失败");
}

void exportTracks(Context& ctx) {
  using C = ExportColumn;
  // The second text of each pair must match a column of the query below. window_text and
  // temp_value exist only there, as computed columns, and are not part of kTrackColumns.
  static const std::vector<ExportColumn> kColumns = {
      {"任务单号", "task_no"},     {"日期", "task_date"},
      {"门店编号", "store_no"},    {"门店", "store_name"},
      {"收货时段", "window_text"}, {"到店时间", "arrive_at"},
      {"离店时间", "leave_at"},    {"厢温", "temp_value", C::Number},
      {"准点状态", "status"},      {"备注", "remark"},
  };
  Conditions where = listConditions(ctx, false);
  // In SQL, joining text with NULL yields NULL, so each window end is replaced by an empty text
  // first: a store with only a start of 08:00 shows "08:00-" instead of nothing.
  exportRows(ctx, "到店打卡记录", kColumns,
             "SELECT " + std::string(kTrackColumns) +
                 ",COALESCE(s.window_start,'')||'-'||COALESCE(s.window_end,'') AS window_text,"
                 "COALESCE(t.temp,0) AS temp_value " +
                 std::string(kTrackJoins) + where.sql() + " ORDER BY t.id DESC",
             where.args(), "导出失败");
}

}  // namespace tv
