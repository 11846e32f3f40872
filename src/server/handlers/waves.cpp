// Waves: the approved orders of a date merged per delivery line and layer; list and detail.
#include <map>
#include <set>

#include "server/handlers/handlers.h"
#include "server/helpers.h"

namespace tv {
namespace {

constexpr std::string_view kModule = "波次调度";

// Both fields may be blank; generateWaves then uses today's date and the early shift.
struct generateReq {
  std::string date;
  std::string shift;
  void fields(Binder& b) { b("date", date)("shift", shift); }
};

// One order's pieces in one layer, on its store's line.
struct OrderLayer {
  int64_t orderId;
  int64_t lineId;
  std::string layer;
  int64_t qty;
};

using GroupKey = std::pair<int64_t, std::string>;  // line, layer

// One future wave. The orders are kept as a set because order_count counts orders, while each item
// becomes one wave_order row.
struct Group {
  int64_t qty = 0;
  std::set<int64_t> orderIds;
  std::vector<OrderLayer> items;
};

// anyApproved separates two cases in which nothing is created: no approved order on the date at
// all, or approved orders that were all held back by existing waves.
struct Generated {
  bool anyApproved = false;
  int64_t created = 0;
  int64_t qty = 0;
};

// The values shared by a whole run. The time is taken once, so waves, their rows and the converted
// orders carry the same stamp.
struct Run {
  std::string date;
  std::string shift;
  std::string now;
};

// Sums the live lines of each order per layer: two chilled lines of 3 and 5 pieces become one row
// of 8. The inner joins leave out an order without a store row or without live lines, so it gets
// no wave and keeps its status.
Step<std::vector<OrderLayer>> approvedOrders(db::Tx& tx, const std::string& date) {
  auto found = orFail(tx.QueryMaps("SELECT o.id AS order_id,s.line_id,d.temp_layer,SUM(d.qty) AS qty "
                                   "FROM order_h o JOIN store s ON s.id=o.store_id "
                                   "JOIN order_d d ON d.order_id=o.id AND d.is_deleted=0 "
                                   "WHERE o.order_date=? AND o.status='已审核' AND o.is_deleted=0 "
                                   "GROUP BY o.id,s.line_id,d.temp_layer ORDER BY o.id,d.temp_layer",
                                   {date}),
                      500, "读取已审核要货单失败");
  if (!found) return std::unexpected(found.error());
  std::vector<OrderLayer> out;
  for (const db::Row& r : *found) {
    out.push_back({asInt64(r["order_id"]), asInt64(r["line_id"]), asString(r["temp_layer"]), asInt64(r["qty"])});
  }
  return out;
}

// The groups this run creates. A group that already has a wave for the date and
// shift is skipped, and so is every order with a row in it, whole: such an order
// stays approved for a later run instead of becoming final without a wave.
Step<std::map<GroupKey, Group>> planWaves(db::Tx& tx, const std::vector<OrderLayer>& rows, const Run& run) {
  // Collecting the distinct keys first means one count per line and layer instead of one per order
  // row.
  std::set<GroupKey> keys;
  for (const OrderLayer& r : rows) keys.insert({r.lineId, r.layer});
  std::set<GroupKey> taken;
  for (const GroupKey& key : keys) {
    auto existing = orFail(tx.QueryInt("SELECT COUNT(1) FROM wave WHERE wave_date=? AND shift=? AND line_id=? "
                                       "AND temp_layer=? AND is_deleted=0",
                                       {run.date, run.shift, key.first, key.second}),
                           500, "生成波次失败");
    // A failed count must end the run; taken as zero, it would lead to a second wave for the same
    // group.
    if (!existing) return std::unexpected(existing.error());
    if (*existing > 0) taken.insert(key);
  }
  std::set<int64_t> held;
  for (const OrderLayer& r : rows) {
    if (taken.contains({r.lineId, r.layer})) held.insert(r.orderId);
  }
  std::map<GroupKey, Group> groups;
  for (const OrderLayer& r : rows) {
    if (held.contains(r.orderId)) continue;
    // The group comes into being with its first order that is not held, so a key whose orders are
    // all held gets no entry and no empty wave is created.
    Group& g = groups[{r.lineId, r.layer}];
    g.qty += r.qty;
    g.orderIds.insert(r.orderId);
    g.items.push_back(r);
  }
  return groups;
}

// Writes one wave and its rows. The wave has to go in first because each wave_order row needs the
// id of that insert. total_qty equals the sum of the rows' quantities, as planWaves adds both up
// from the same items.
Step<void> createWave(db::Tx& tx, const GroupKey& key, const Group& group, const Run& run) {
  const std::string waveNo = genNoTx(tx, "W", "wave", "wave_no");
  auto wave = tx.Exec(
      "INSERT INTO wave(wave_no,line_id,shift,temp_layer,wave_date,total_qty,order_count,status,created_at,updated_at) "
      "VALUES(?,?,?,?,?,?,?,'待排车',?,?)",
      {waveNo, key.first, run.shift, key.second, run.date, group.qty, static_cast<int64_t>(group.orderIds.size()),
       run.now, run.now});
  if (!wave) return refuse(500, "生成波次失败");
  for (const OrderLayer& item : group.items) {
    if (!tx.Exec("INSERT INTO wave_order(wave_id,order_id,temp_layer,qty,created_at,updated_at) VALUES(?,?,?,?,?,?)",
                 {wave->lastInsertId, item.orderId, key.second, item.qty, run.now, run.now})) {
      return refuse(500, "生成波次明细失败");
    }
  }
  return {};
}

Step<Generated> generate(db::Tx& tx, const Run& run) {
  auto rows = approvedOrders(tx, run.date);
  if (!rows) return std::unexpected(rows.error());
  Generated out;
  out.anyApproved = !rows->empty();
  if (!out.anyApproved) return out;
  auto groups = planWaves(tx, *rows, run);
  if (!groups) return std::unexpected(groups.error());
  // An order with chilled and frozen pieces sits in two groups; the set makes sure its status is
  // updated once.
  std::set<int64_t> converted;
  for (const auto& [key, group] : *groups) {
    // The map is ordered by line and then layer, so the waves get their numbers in that order.
    if (auto made = createWave(tx, key, group, run); !made) return std::unexpected(made.error());
    ++out.created;
    out.qty += group.qty;
    converted.insert(group.orderIds.begin(), group.orderIds.end());
  }
  for (int64_t orderId : converted) {
    // Held orders are not in the set and stay approved. The status in the condition lets only an
    // order that is still approved move on.
    if (!tx.Exec("UPDATE order_h SET status='已转波次',updated_at=? WHERE id=? AND status='已审核'",
                 {run.now, orderId})) {
      return refuse(500, "更新要货单状态失败");
    }
  }
  return out;
}

}  // namespace

void generateWaves(Context& ctx) {
  generateReq body;
  if (!ctx.bind(body, kBadBody)) return;
  // Trimmed here because date and shift are compared as exact text when looking for existing
  // waves; a stray blank would make the same shift look like a new one.
  Run run{trim(body.date), trim(body.shift), db::Now()};
  if (run.date.empty()) run.date = db::Today();
  if (run.shift.empty()) run.shift = "早班";

  // The orders are read inside the transaction that converts them, so of two
  // simultaneous runs the second no longer sees the orders the first took.
  auto done = inTransaction("生成波次失败", [&](db::Tx& tx) { return generate(tx, run); });
  if (!done) return ctx.fail(done.error());
  if (!done->anyApproved) {
    return ctx.ok(json{{"created", 0}, {"message", "当日没有可生成波次的已审核要货单"}});
  }

  // Also reached when every order was held back; the entry and the answer then report 0 waves. The
  // casts match %lld, since int64_t is not long long on every platform.
  logAction(ctx.req, kModule, "生成波次", run.date + " " + run.shift, "",
            format("生成 %lld 个波次，共 %lld 件", static_cast<long long>(done->created),
                   static_cast<long long>(done->qty)));
  ctx.ok(json{{"created", done->created},
              {"qty", done->qty},
              {"message", format("已生成 %lld 个波次", static_cast<long long>(done->created))}});
}

void listWaves(Context& ctx) {
  Conditions where;
  where.add("w.is_deleted=0");
  if (std::string date = ctx.query("wave_date"); !date.empty()) where.add("w.wave_date=?", {date});
  if (std::string status = ctx.query("status"); !status.empty()) where.add("w.status=?", {status});
  if (std::string line = ctx.query("line_id"); !line.empty() && line != "0") where.add("w.line_id=?", {line});
  if (std::string layer = ctx.query("temp_layer"); !layer.empty()) where.add("w.temp_layer=?", {layer});
  applyWaveScope(ctx.req, where, "w.line_id", "w.id");
  // The left joins keep a wave that has no live task yet, with task_id and plate null. A wave with
  // several live tasks would appear once for each.
  answerRows(ctx,
             "SELECT w.*,l.name AS line_name,t.id AS task_id,v.plate FROM wave w "
             "LEFT JOIN line l ON l.id=w.line_id LEFT JOIN task t ON t.wave_id=w.id AND t.is_deleted=0 "
             "LEFT JOIN vehicle v ON v.id=t.vehicle_id WHERE " +
                 where.sql() + " ORDER BY w.wave_date DESC,w.id DESC",
             where.args(), "查询波次失败");
}

void getWave(Context& ctx) {
  Conditions where;
  where.add("w.id=?", {ctx.paramId("id")}).add("w.is_deleted=0");
  // The scope is part of the query itself, so a wave outside the account's reach answers 404 just
  // like one that does not exist.
  applyWaveScope(ctx.req, where, "w.line_id", "w.id");
  auto wave = db::QueryOne("SELECT w.*,l.name AS line_name FROM wave w LEFT JOIN line l ON l.id=w.line_id WHERE " +
                               where.sql(),
                           where.args());
  if (!wave || !*wave) return ctx.fail(404, "波次不存在");
  // Taken now because the row is moved into the answer at the end.
  const int64_t waveId = asInt64((**wave)["id"]);

  // A store account sees only its own store's orders of the wave.
  Conditions mine;
  mine.add("wo.wave_id=?", {waveId}).add("wo.is_deleted=0");
  if (const int64_t store = scopedStoreId(ctx.req); store > 0) mine.add("o.store_id=?", {store});
  auto orders = db::QueryMaps(
      "SELECT wo.*,o.order_no,s.name AS store_name,s.store_no FROM wave_order wo "
      "LEFT JOIN order_h o ON o.id=wo.order_id LEFT JOIN store s ON s.id=o.store_id WHERE " +
          mine.sql() + " ORDER BY wo.id",
      mine.args());
  auto tasks = db::QueryMaps(
      "SELECT t.*,v.plate,d.name AS driver_name FROM task t LEFT JOIN vehicle v ON v.id=t.vehicle_id "
      "LEFT JOIN driver d ON d.id=t.driver_id WHERE t.wave_id=? AND t.is_deleted=0 ORDER BY t.id",
      {waveId});
  // Only the wave is essential: if the query for orders or tasks fails, its list is sent empty and
  // the answer still succeeds.
  ctx.ok(json{{"wave", std::move(**wave)},
              {"orders", orders ? std::move(*orders) : json::array()},
              {"tasks", tasks ? std::move(*tasks) : json::array()}});
}

}  // namespace tv
