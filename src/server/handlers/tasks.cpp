// Delivery tasks: a wave assigned to a vehicle and a driver with its load rate
// and pick list; list, detail and export.
#include <algorithm>
#include <map>

#include "server/export.h"
#include "server/handlers/handlers.h"
#include "server/helpers.h"

namespace tv {
namespace {

// Turns a wave into a delivery task and reads tasks back. assignTask checks the wave, vehicle and
// driver and works out the load; assign then writes the task, marks the wave as taken and creates
// the pick list in one transaction. The list, detail, delivery notes and export start from
// taskScope, which narrows them to what the account reaches, and share the joins and aliases of
// kTaskJoins. The detail and the notes narrow their store rows again for a store account.
constexpr std::string_view kModule = "波次调度";
constexpr std::string_view kAssignFailed = "排车失败";
// Given both by the early status check and by the update that loses a race, so the user sees one
// answer for both.
constexpr std::string_view kAlreadyAssigned = "该波次已排车，请勿重复分配";

struct assignReq {
  int64_t wave_id = 0;
  int64_t vehicle_id = 0;
  int64_t driver_id = 0;
  void fields(Binder& b) { b("wave_id", wave_id)("vehicle_id", vehicle_id)("driver_id", driver_id); }
};

// The wave's order lines of its own layer, each beside its SKU.
constexpr std::string_view kWaveLines =
    "FROM wave_order wo JOIN order_d d ON d.order_id=wo.order_id AND d.temp_layer=wo.temp_layer AND d.is_deleted=0 "
    "LEFT JOIN sku s ON s.id=d.sku_id WHERE wo.wave_id=? AND wo.is_deleted=0";

struct Load {
  double weight = 0;
  double volume = 0;
  // Percent, so 80 means four fifths full; assignTask compares it with 95 and 100.
  double rate = 0;
};

// The fuller of weight and volume use, in percent to two decimals; a measure the vehicle lacks does not count.
double loadRate(double weight, double volume, double capacityKg, double volumeM3) {
  // With 600 kg on a 1000 kg vehicle and 8 m3 in a 10 m3 one, the uses are 60 and 80 and the
  // result is 80. A capacity of zero or less is skipped, which also avoids a division by zero;
  // with neither figure the rate is 0.
  const double byWeight = capacityKg > 0 ? weight / capacityKg * 100 : 0;
  const double rate = volumeM3 > 0 ? std::max(byWeight, volume / volumeM3 * 100) : byWeight;
  return roundMoney(rate);
}

// Sums quantity times unit figure, so 10 pieces of 2.5 kg add 25 kg. A line whose SKU row is
// missing has no product and adds nothing, and a wave without lines sums to 0.
Step<Load> waveLoad(int64_t waveId, const db::Row& vehicle) {
  auto sums = db::QueryOne("SELECT COALESCE(SUM(d.qty*s.weight_kg),0) AS weight,"
                           "COALESCE(SUM(d.qty*s.volume_m3),0) AS volume " +
                               std::string(kWaveLines),
                           {waveId});
  // Without the figures an overload could pass, so a failed read stops the assignment.
  if (!sums || !*sums) return refuse(500, kAssignFailed);
  Load load{asFloat((**sums)["weight"]), asFloat((**sums)["volume"]), 0};
  // Worked out from the unrounded sums; weight and volume are rounded later, when assign stores
  // them.
  load.rate = loadRate(load.weight, load.volume, asFloat(vehicle["capacity_kg"]), asFloat(vehicle["volume_m3"]));
  return load;
}

struct Assignment {
  int64_t waveId;
  int64_t vehicleId;
  int64_t driverId;
  // A reference to the row held by assignTask, so an Assignment must not outlive that call.
  const db::Row& wave;
  Load load;
  // One time for the task, wave, pick and pick_item rows, so everything written by an assignment
  // carries the same stamp.
  std::string now;
};

struct Assigned {
  int64_t taskId;
  std::string taskNo;
};

// Writes one pick for the task and one pick_item per SKU. It draws on the same kWaveLines as
// waveLoad, so the picked goods are the ones that were weighed; the planned total in the header
// comes from the wave's total_qty, not from these lines.
Step<void> createPickList(db::Tx& tx, int64_t taskId, const Assignment& a) {
  const std::string pickNo = genNoTx(tx, "PK", "pick", "pick_no");
  auto pick = tx.Exec(
      "INSERT INTO pick(pick_no,task_id,temp_layer,qty_plan,status,created_at,updated_at) "
      "VALUES(?,?,?,?,'待拣货',?,?)",
      {pickNo, taskId, asString(a.wave["temp_layer"]), asInt64(a.wave["total_qty"]), a.now, a.now});
  if (!pick) return refuse(500, "生成拣货任务失败");
  // Orders are merged per SKU: 6 pieces for one order and 4 for another become one line of 10. The
  // category can be selected beside the sum because a group holds a single SKU.
  auto lines = tx.QueryMaps("SELECT d.sku_id,SUM(d.qty) AS qty,s.category " + std::string(kWaveLines) +
                                " GROUP BY d.sku_id ORDER BY d.sku_id",
                            {a.waveId});
  if (!lines) return refuse(500, "生成拣货明细失败");
  for (const db::Row& line : *lines) {
    // The location is the SKU's category with 区 added, so category 饮料 gives 饮料区. The pick id comes
    // from the saved result of the header insert, so the item inserts do not disturb it.
    if (!tx.Exec("INSERT INTO pick_item(pick_id,sku_id,qty_plan,location,created_at,updated_at) VALUES(?,?,?,?,?,?)",
                 {pick->lastInsertId, asInt64(line["sku_id"]), asInt64(line["qty"]), asString(line["category"]) + "区",
                  a.now, a.now})) {
      return refuse(500, "生成拣货明细失败");
    }
  }
  return {};
}

Step<Assigned> assign(db::Tx& tx, const Assignment& a) {
  // Numbered inside the transaction, so simultaneous assignments of different waves never share a number.
  const std::string taskNo = genNoTx(tx, "T", "task", "task_no");
  // Line, date, shift, layer and quantity are copied from the wave, so the task carries its own
  // values for filtering and export.
  auto task = tx.Exec(
      "INSERT INTO task(task_no,wave_id,line_id,vehicle_id,driver_id,task_date,shift,temp_layer,qty,weight,volume,"
      "load_rate,status,assign_at,created_at,updated_at) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,'待拣货',?,?,?)",
      {taskNo, a.waveId, asInt64(a.wave["line_id"]), a.vehicleId, a.driverId, asString(a.wave["wave_date"]),
       asString(a.wave["shift"]), asString(a.wave["temp_layer"]), asInt64(a.wave["total_qty"]),
       roundMoney(a.load.weight), roundMoney(a.load.volume), a.load.rate, a.now, a.now, a.now});
  if (!task) return refuse(500, kAssignFailed);
  // The status test belongs to the update: of two simultaneous assignments one finds the wave taken.
  auto wave = tx.Exec("UPDATE wave SET status='已排车',updated_at=? WHERE id=? AND status='待排车'", {a.now, a.waveId});
  if (!wave) return refuse(500, "更新波次状态失败");
  // The task row is already inserted here, so this refusal relies on the transaction to undo it.
  if (wave->changes == 0) return refuse(400, kAlreadyAssigned);
  // Comes after the wave is claimed, so a losing assignment never gets as far as a pick list.
  if (auto pick = createPickList(tx, task->lastInsertId, a); !pick) return std::unexpected(pick.error());
  return Assigned{task->lastInsertId, taskNo};
}

// ---- list, detail and export ----

constexpr std::string_view kTaskJoins =
    "FROM task k LEFT JOIN wave w ON w.id=k.wave_id LEFT JOIN line l ON l.id=k.line_id "
    "LEFT JOIN vehicle v ON v.id=k.vehicle_id LEFT JOIN driver d ON d.id=k.driver_id ";

// The conditions name the task table as k, so a statement that uses them must give it that alias.
Conditions taskScope(const Context& ctx) {
  Conditions where;
  where.add("k.is_deleted=0");
  applyWaveScope(ctx.req, where, "k.line_id", "k.wave_id");
  return where;
}

// A store account reads only its own store's rows of a task's details.
Conditions storeRows(const Context& ctx, std::string_view keyColumn, std::string_view storeColumn, int64_t key) {
  Conditions where;
  where.add(std::string(keyColumn) + "=?", {key});
  // A store id of zero or less means the account is not tied to a store, and no filter is added.
  if (const int64_t store = scopedStoreId(ctx.req); store > 0) where.add(std::string(storeColumn) + "=?", {store});
  return where;
}

// A failed read gives an empty array, so the detail is still answered without that part;
// getDeliveryNotes answers 500 instead.
json rowsOrEmpty(const std::string& sql, const db::Args& args) {
  auto found = db::QueryMaps(sql, args);
  return found ? std::move(*found) : json::array();
}

}  // namespace

void assignTask(Context& ctx) {
  assignReq body;
  if (!ctx.bind(body, kBadBody)) return;
  if (body.wave_id < 1 || body.vehicle_id < 1 || body.driver_id < 1) return ctx.fail(400, "请选择波次、车辆和司机");

  Conditions where;
  where.add("w.id=?", {body.wave_id}).add("w.is_deleted=0");
  // A wave outside the account's reach is filtered out here and answered as not found, just like
  // one that does not exist.
  applyWaveScope(ctx.req, where, "w.line_id", "w.id");
  auto wave = db::QueryOne("SELECT w.* FROM wave w WHERE " + where.sql(), where.args());
  if (!wave) return ctx.fail(500, kAssignFailed);
  if (!*wave) return ctx.fail(404, "波次不存在");
  const db::Row& w = **wave;
  // An early answer from a row read outside the transaction; the update in assign decides when two
  // assignments meet.
  if (asString(w["status"]) != "待排车") return ctx.fail(400, kAlreadyAssigned);

  auto vehicle = db::QueryOne("SELECT * FROM vehicle WHERE id=? AND is_deleted=0", {body.vehicle_id});
  if (!vehicle) return ctx.fail(500, kAssignFailed);
  if (!*vehicle || asString((**vehicle)["status"]) != "正常") return ctx.fail(400, "车辆不存在或当前不可用");
  auto driver = db::QueryOne("SELECT * FROM driver WHERE id=? AND is_deleted=0", {body.driver_id});
  if (!driver) return ctx.fail(500, kAssignFailed);
  if (!*driver || asString((**driver)["status"]) != "在岗") return ctx.fail(400, "司机不存在或当前不在岗");
  const int64_t driverLine = asInt64((**driver)["line_id"]);
  if (driverLine > 0 && driverLine != asInt64(w["line_id"])) {
    return ctx.fail(400, "司机绑定线路与波次线路不一致，请重新选择");
  }
  // Refuses one pairing: a wave that is not 常温 on a 常温 vehicle. A 常温 wave may go on any vehicle,
  // and 冷藏 and 冷冻 are not told apart here.
  if (asString(w["temp_layer"]) != "常温" && asString((**vehicle)["temp_layer"]) == "常温") {
    return ctx.fail(400, "冷链商品不能分配常温车辆，请选择冷藏车辆");
  }
  auto load = waveLoad(body.wave_id, **vehicle);
  if (!load) return ctx.fail(load.error());
  // Exactly 100 is allowed. The rate is already rounded to two decimals, so 100.004 counts as 100
  // and passes, while 100.01 is refused.
  if (load->rate > 100) {
    return ctx.fail(400, format("装载率 %.1f%%，超过 100%%，禁止发车，请更换更大车辆或拆分任务", load->rate));
  }

  // Filled by position, and the first three values have the same type, so the compiler would not
  // notice two of them swapped.
  const Assignment a{body.wave_id, body.vehicle_id, body.driver_id, w, *load, db::Now()};
  auto done = inTransaction(kAssignFailed, [&](db::Tx& tx) { return assign(tx, a); });
  if (!done) return ctx.fail(done.error());

  // The c_str pointers belong to temporary strings that live until the end of this statement, so
  // the text must be formatted within it.
  logAction(ctx.req, kModule, "排车分配", done->taskNo, "",
            format("车辆 %s，司机 %s，装载率 %.1f%%", asString((**vehicle)["plate"]).c_str(),
                   asString((**driver)["name"]).c_str(), load->rate));
  // Set above 95 and up to 100, as higher rates were refused earlier; at exactly 95 it is blank.
  const std::string warning =
      load->rate > 95 ? format("装载率 %.1f%% 已超过 95%%，请注意行车安全", load->rate) : std::string();
  ctx.ok(json{{"task_id", done->taskId},
              {"task_no", done->taskNo},
              {"load_rate", load->rate},
              {"warning", warning},
              {"message", "排车成功"}});
}

void listTasks(Context& ctx) {
  Conditions where = taskScope(ctx);
  if (std::string date = ctx.query("task_date"); !date.empty()) where.add("k.task_date=?", {date});
  if (std::string status = ctx.query("status"); !status.empty()) where.add("k.status=?", {status});
  // A line_id of 0 means all lines, the same as leaving it out.
  if (std::string line = ctx.query("line_id"); !line.empty() && line != "0") where.add("k.line_id=?", {line});
  if (std::string kw = trim(ctx.query("keyword")); !kw.empty()) where.like({"k.task_no", "v.plate", "d.name"}, kw);
  // The count runs on kTaskJoins alone, so a filter may name k, w, l, v or d, but not p or r,
  // which are joined for the page query only.
  answerPage(ctx, "SELECT COUNT(1) " + std::string(kTaskJoins) + "WHERE ",
             "SELECT k.*,w.wave_no,l.name AS line_name,v.plate,v.temp_layer AS vehicle_temp,d.name AS driver_name,"
             "d.phone AS driver_phone,p.id AS pick_id,p.status AS pick_status,p.qty_short,r.status AS load_status,"
             "r.temp_out,(SELECT COUNT(DISTINCT t.store_id) FROM track t WHERE t.task_id=k.id AND t.is_deleted=0) "
             "AS store_done " +
                 std::string(kTaskJoins) +
                 "LEFT JOIN pick p ON p.task_id=k.id AND p.is_deleted=0 "
                 "LEFT JOIN load_record r ON r.task_id=k.id AND r.is_deleted=0 WHERE ",
             "k.id DESC", where, "查询配送任务失败");
}

void getTask(Context& ctx) {
  Conditions where = taskScope(ctx);
  where.add("k.id=?", {ctx.paramId("id")});
  auto task = db::QueryOne(
      "SELECT k.*,w.wave_no,l.name AS line_name,v.plate,v.temp_layer AS vehicle_temp,d.name AS driver_name,"
      "d.phone AS driver_phone,"
      "(SELECT COUNT(1) FROM wave_order wo WHERE wo.wave_id=k.wave_id AND wo.is_deleted=0) AS store_count " +
          std::string(kTaskJoins) + "WHERE " + where.sql(),
      where.args());
  // A failed query and a task out of the account's reach get the same 404.
  if (!task || !*task) return ctx.fail(404, "配送任务不存在");
  const int64_t taskId = asInt64((**task)["id"]);

  // Stores hang on the wave, so the key is the wave id, while tracks and signs are keyed by the
  // task id.
  Conditions stores = storeRows(ctx, "wo.wave_id", "s.id", asInt64((**task)["wave_id"]));
  stores.add("wo.is_deleted=0");
  Conditions tracks = storeRows(ctx, "t.task_id", "t.store_id", taskId);
  tracks.add("t.is_deleted=0");
  Conditions signs = storeRows(ctx, "g.task_id", "g.store_id", taskId);
  signs.add("g.is_deleted=0");
  // A braced list is evaluated from left to right, so the task row is moved away first. Whatever
  // is needed from it, such as the task and wave ids, must be read before this statement.
  ctx.ok(json{
      {"task", std::move(**task)},
      {"stores", rowsOrEmpty("SELECT DISTINCT s.id,s.name,s.store_no,s.window_start,s.window_end FROM wave_order wo "
                             "JOIN order_h o ON o.id=wo.order_id JOIN store s ON s.id=o.store_id WHERE " +
                                 stores.sql() + " ORDER BY s.id",
                             stores.args())},
      {"tracks", rowsOrEmpty("SELECT t.*,s.name AS store_name FROM track t LEFT JOIN store s ON s.id=t.store_id "
                             "WHERE " +
                                 tracks.sql() + " ORDER BY t.id",
                             tracks.args())},
      {"signs", rowsOrEmpty("SELECT g.*,s.name AS store_name FROM sign g LEFT JOIN store s ON s.id=g.store_id "
                            "WHERE " +
                                signs.sql() + " ORDER BY g.id",
                            signs.args())},
  });
}

// The delivery notes of a task: per store of its wave that the account reaches, the
// store's lines on the wave's layer, summed per SKU.
void getDeliveryNotes(Context& ctx) {
  Conditions where = taskScope(ctx);
  where.add("k.id=?", {ctx.paramId("id")});
  // The subselect picks the load record with the highest id, so several records do not multiply
  // the task row, and a task without one still comes back with those fields null.
  auto task = db::QueryOne(
      "SELECT k.id,k.task_no,k.wave_id,k.task_date,k.shift,k.temp_layer,l.name AS line_name,v.plate,"
      "d.name AS driver_name,d.phone AS driver_phone,r.temp_out,r.seal_no " +
          std::string(kTaskJoins) +
          "LEFT JOIN load_record r ON r.id=(SELECT MAX(id) FROM load_record WHERE task_id=k.id AND is_deleted=0) "
          "WHERE " + where.sql(),
      where.args());
  if (!task) return ctx.fail(500, "查询配送单失败");
  if (!*task) return ctx.fail(404, "配送任务不存在");

  // Used by the items query and the stores query alike, so both must keep the aliases wo and o.
  Conditions lines;
  lines.add("wo.wave_id=?", {asInt64((**task)["wave_id"])}).add("wo.is_deleted=0");
  if (const int64_t own = scopedStoreId(ctx.req); own > 0) lines.add("o.store_id=?", {own});
  // Sorted by store first because the loop below starts a new note whenever the store changes.
  // Totals of zero or less are dropped.
  auto items = db::QueryMaps(
      "SELECT o.store_id,s.sku_no,s.name AS sku_name,s.unit,SUM(d.qty) AS qty FROM wave_order wo "
      "JOIN order_h o ON o.id=wo.order_id "
      "JOIN order_d d ON d.order_id=wo.order_id AND d.temp_layer=wo.temp_layer AND d.is_deleted=0 "
      "LEFT JOIN sku s ON s.id=d.sku_id WHERE " +
          lines.sql() + " GROUP BY o.store_id,d.sku_id HAVING SUM(d.qty)>0 ORDER BY o.store_id,s.sku_no,d.sku_id",
      lines.args());
  if (!items) return ctx.fail(500, "查询配送单失败");

  // Does not look at the order lines, so it can return a store without items; such a store gets no
  // note.
  auto stores = db::QueryMaps(
      "SELECT DISTINCT st.id,st.name,st.store_no,st.address,st.window_start,st.window_end,st.contact,st.phone "
      "FROM wave_order wo JOIN order_h o ON o.id=wo.order_id JOIN store st ON st.id=o.store_id WHERE " +
          lines.sql(),
      lines.args());
  if (!stores) return ctx.fail(500, "查询配送单失败");
  std::map<int64_t, json> storeById;
  // The id is read while the arguments are evaluated, before emplace moves the store's contents
  // into the map.
  for (json& store : *stores) storeById.emplace(asInt64(store["id"]), std::move(store));

  json notes = json::array();
  for (json& item : *items) {
    const int64_t storeId = asInt64(item["store_id"]);
    // Rows for stores 4, 4 and 9 give two notes. Without the sort by store, one store could end up
    // with several.
    if (notes.empty() || asInt64(notes.back()["store"]["id"]) != storeId) {
      auto store = storeById.find(storeId);
      // When the store row is missing, the note still carries the id, which the comparison above
      // needs for the next row.
      notes.push_back(json{{"store", store != storeById.end() ? store->second : json{{"id", storeId}}},
                           {"items", json::array()},
                           {"qty", 0}});
    }
    json& note = notes.back();
    // Running total of pieces over all SKUs of the note.
    note["qty"] = asInt64(note["qty"]) + asInt64(item["qty"]);
    // Dropped because the note already names its store; it has to stay until storeId has been read
    // above.
    item.erase("store_id");
    note["items"].push_back(std::move(item));
  }
  (**task).erase("wave_id");
  ctx.ok(json{{"task", std::move(**task)}, {"notes", std::move(notes)}});
}

void exportTasks(Context& ctx) {
  using C = ExportColumn;
  static const std::vector<ExportColumn> kColumns = {
      {"任务单号", "task_no"},    {"日期", "task_date"},  {"线路", "line_name"},
      {"班次", "shift"},          {"温层", "temp_layer"}, {"车牌", "plate"},
      {"司机", "driver_name"},    {"件数", "qty", C::Integer}, {"装载率%", "load_rate", C::Number},
      {"状态", "status"},         {"排车时间", "assign_at"},   {"发车时间", "dispatch_at"},
  };
  // Of the list's filters only the account scope applies here; date, status, line and keyword are
  // not read.
  Conditions where = taskScope(ctx);
  exportRows(ctx, "配送任务", kColumns,
             "SELECT k.*,l.name AS line_name,v.plate,d.name AS driver_name " + std::string(kTaskJoins) + "WHERE " +
                 where.sql() + " ORDER BY k.id DESC",
             where.args(), "导出失败");
}

}  // namespace tv
