// The landing page's single read: today's counters, to-dos, punctuality, fleet, lines and the latest changes.
#include <map>

#include "server/handlers/handlers.h"
#include "server/helpers.h"

namespace tv {
namespace {

// One aggregate statement per figure; a failed count shows 0 rather than failing the page.
int64_t count(std::string_view sql, const db::Args& args = {}) { return db::QueryInt(sql, args).value_or(0); }

// Zero in both counts stands for a failed read as well as for a period or day without arrivals;
// users of this type cannot tell the two apart.
struct OnTime {
  int64_t total = 0;
  int64_t ontime = 0;
};

// Counts arrivals from firstDay on, that day included, with no upper bound. The COALESCE is needed
// because SUM over no rows is NULL, while COUNT is already 0.
OnTime onTimeSince(const std::string& firstDay) {
  auto row = db::QueryOne(
      "SELECT COUNT(1) AS total,COALESCE(SUM(CASE WHEN status='正常' THEN 1 ELSE 0 END),0) AS ontime FROM track "
      "WHERE is_deleted=0 AND arrive_at<>'' AND substr(arrive_at,1,10)>=?",
      {firstDay});
  // Two layers are tested: the outer one is empty when the query failed, the inner one when it
  // gave no row. Both become zeros, so the page still renders.
  if (!row || !*row) return {};
  return {asInt64((**row)["total"]), asInt64((**row)["ontime"])};
}

json stats(const std::string& today) {
  // Both limits are compared strictly in cold_alerts. With 4 and -18, a chilled reading of 4
  // passes and 4.1 counts, while a frozen reading of -18 passes and -17.5 counts.
  const double chilledMax = cfgFloat("cold_temp_max", 4);
  const double frozenMax = cfgFloat("frozen_temp_max", -18);
  // Today and the 30 days before it make 31 calendar dates: for 2024-03-31 the window opens on
  // 2024-03-01.
  const OnTime recent = onTimeSince(db::AddDays(today, -30));
  return {
      {"store_count", count("SELECT COUNT(1) FROM store WHERE is_deleted=0 AND status='正常'")},
      {"sku_count", count("SELECT COUNT(1) FROM sku WHERE is_deleted=0 AND status='在售'")},
      {"today_orders", count("SELECT COUNT(1) FROM order_h WHERE is_deleted=0 AND order_date=?", {today})},
      {"today_qty",
       count("SELECT COALESCE(SUM(total_qty),0) FROM order_h WHERE is_deleted=0 AND order_date=?", {today})},
      {"pending_review", count("SELECT COUNT(1) FROM order_h WHERE is_deleted=0 AND status='待审核'")},
      {"pending_pick", count("SELECT COUNT(1) FROM task WHERE is_deleted=0 AND status IN ('待拣货','拣货中')")},
      {"pending_dispatch", count("SELECT COUNT(1) FROM task WHERE is_deleted=0 AND status='待发车'")},
      {"in_transit", count("SELECT COUNT(1) FROM task WHERE is_deleted=0 AND status='配送中'")},
      {"diff_pending", count("SELECT COUNT(1) FROM diff WHERE is_deleted=0 AND handle_status='待处理'")},
      {"crate_pending", count("SELECT COUNT(1) FROM crate WHERE is_deleted=0 AND diff>5")},
      {"late_orders",
       count("SELECT COUNT(1) FROM order_h WHERE is_deleted=0 AND late_submit=1 AND status='待审核'")},
      {"expiry_alerts", count("SELECT COUNT(1) FROM stock WHERE is_deleted=0 AND qty>0 AND expire_date<>'' "
                              "AND expire_date<=?",
                              {db::AddDays(today, 7)})},
      // The chilled lower bound is 0 here whatever cold_temp_min says.
      {"cold_alerts", count("SELECT COUNT(1) FROM track t JOIN task k ON k.id=t.task_id "
                            "WHERE t.is_deleted=0 AND t.temp IS NOT NULL AND "
                            "((k.temp_layer='冷藏' AND (t.temp<0 OR t.temp>?)) OR (k.temp_layer='冷冻' AND t.temp>?))",
                            {chilledMax, frozenMax})},
      {"ontime_rate", ratePercent(recent.total, recent.ontime)},
      {"ontime_total", recent.total},
  };
}

// Builds the to-do cards purely from figures already in s, without another query. A card whose
// count is 0 is still sent.
json todos(const json& s) {
  struct Todo {
    const char* key;
    const char* title;
    const char* stat;
    const char* level;
    const char* path;
  };
  // The array order is the order of the answer. Each stat must be a key that stats() writes,
  // because the at() below throws on an unknown one.
  static constexpr Todo kTodos[] = {
      {"review", "门店要货待审核", "pending_review", "warning", "/orders"},
      {"pick", "波次待拣货", "pending_pick", "primary", "/waves"},
      {"dispatch", "任务待发车", "pending_dispatch", "warning", "/loads"},
      {"cold", "冷链超温提醒", "cold_alerts", "danger", "/signs"},
      // The crate ledger is a tab of the sign-off page.
      {"crate", "周转箱待回收", "crate_pending", "info", "/signs"},
      {"expiry", "库存效期预警", "expiry_alerts", "warning", "/stock"},
      {"diff", "签收差异待处理", "diff_pending", "danger", "/signs"},
      {"late", "超时补交要货单", "late_orders", "info", "/orders"},
  };
  json out = json::array();
  for (const Todo& t : kTodos) {
    out.push_back({{"key", t.key}, {"title", t.title}, {"count", s.at(t.stat)}, {"level", t.level}, {"path", t.path}});
  }
  return out;
}

// The last seven days, oldest first, from one grouped read.
json trend(const std::string& today) {
  const std::string first = db::AddDays(today, -6);
  // A day without arrivals yields no row here; the loop below fills the gap. SUM needs no
  // COALESCE, since a group has at least one row.
  auto rows = db::QueryMaps(
      "SELECT substr(arrive_at,1,10) AS day,COUNT(1) AS total,"
      "SUM(CASE WHEN status='正常' THEN 1 ELSE 0 END) AS ontime FROM track "
      "WHERE is_deleted=0 AND arrive_at<>'' AND substr(arrive_at,1,10) BETWEEN ? AND ? GROUP BY day",
      {first, today});
  // Stays empty when the read failed, which turns the answer into seven days with a total of 0
  // instead of an error.
  std::map<std::string, OnTime> byDay;
  if (rows) {
    for (const json& r : *rows) byDay[asString(r["day"])] = {asInt64(r["total"]), asInt64(r["ontime"])};
  }
  json out = json::array();
  for (int back = 6; back >= 0; --back) {
    // This text must match the first ten characters of arrive_at exactly, as it is the key the
    // rows were stored under.
    const std::string day = db::AddDays(today, -back);
    // operator[] inserts a zero OnTime for a day not in the map, so no separate lookup test is
    // needed.
    const OnTime t = byDay[day];
    // substr(5) drops the year and its dash, so 2024-03-04 is sent as 03-04.
    out.push_back({{"date", day.substr(5)}, {"total", t.total}, {"rate", ratePercent(t.total, t.ontime)}});
  }
  return out;
}

json fleet() {
  // The layer is compared as exact text. 常温 is also what vehicleReq::normalize stores when the
  // layer is left empty, so such vehicles count as ambient here.
  constexpr std::string_view sql = "SELECT COUNT(1) FROM vehicle WHERE is_deleted=0 AND status='正常' AND temp_layer=?";
  return json::array({{{"name", "常温车"}, {"value", count(sql, {"常温"})}},
                      {{"name", "冷藏车"}, {"value", count(sql, {"冷藏"})}}});
}

// The log holds other stores' payments, names and addresses: only its readers see the latest entries.
json recentChanges(const User* user) {
  // A caller without the permission gets an empty array, whereas a failed read below gives null.
  if (user == nullptr || !user->Has("log.view")) return json::array();
  auto rows = db::QueryMaps(
      "SELECT username,module,action,target,after_val,created_at FROM sys_log ORDER BY id DESC LIMIT 8");
  return rows ? std::move(*rows) : json();
}

// The task conditions belong in the ON clause: in the WHERE they would drop lines that have no
// task today. COUNT(k.id) skips the NULL of such a line and gives 0, where COUNT(1) would give 1.
json lineTasks(const std::string& today) {
  auto rows = db::QueryMaps(
      "SELECT l.name AS line_name,COUNT(k.id) AS task_count,COALESCE(SUM(k.qty),0) AS qty FROM line l "
      "LEFT JOIN task k ON k.line_id=l.id AND k.is_deleted=0 AND k.task_date=? "
      "WHERE l.is_deleted=0 GROUP BY l.id ORDER BY l.id",
      {today});
  return rows ? std::move(*rows) : json();
}

// By the hour of the local clock.
std::string greeting() {
  // Each bound below belongs to the later greeting: hour 12 is already 中午好 and hour 14 is 下午好.
  const int hour = std::stoi(db::FormatLocal(db::CurrentTime(), "%H"));
  if (hour < 6) return "凌晨好";
  if (hour < 12) return "上午好";
  if (hour < 14) return "中午好";
  if (hour < 18) return "下午好";
  return "晚上好";
}

}  // namespace

// The date is read once and handed to every dated section, so a request running over midnight
// still describes a single day. Only the recent changes depend on the caller; the other sections
// are computed alike for all accounts.
void dashboard(Context& ctx) {
  const std::string today = db::Today();
  json s = stats(today);
  json data = {{"todos", todos(s)},
               {"trend", trend(today)},
               {"fleet", fleet()},
               {"driver", count("SELECT COUNT(1) FROM driver WHERE is_deleted=0 AND status='在岗'")},
               {"recent", recentChanges(ctx.user())},
               {"line_tasks", lineTasks(today)},
               {"today", today},
               {"greeting", greeting()}};
  data["stats"] = std::move(s);
  ctx.ok(data);
}

}  // namespace tv
