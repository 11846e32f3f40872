// Load check and dispatch: the loading list, the piece count at the vehicle,
// and departure with the compartment temperature and the seal.
#include <optional>

#include "server/domain/cold_chain.h"
#include "server/domain/task_status.h"
#include "server/export.h"
#include "server/handlers/handlers.h"
#include "server/helpers.h"

namespace tv {
namespace {

constexpr std::string_view kModule = "装车发车";
constexpr std::string_view kNoTask = "配送任务不存在";
// These texts are stored data as well as labels: they are compared with task.status and written
// back to it. listLoads spells the same words inside its SQL, so a change here has to be made
// there too.
constexpr std::string_view kAwaitingLoad = "待装车";
constexpr std::string_view kAwaitingDeparture = "待发车";
constexpr std::string_view kNotAwaitingLoad = "当前任务不在待装车状态";
constexpr std::string_view kNotAwaitingDeparture = "当前任务不在待发车状态";

struct verifyReq {
  // Stays 0 when the body leaves it out, and verifyLoad refuses anything below 1.
  int32_t qty = 0;
  std::string checker;
  std::string remark;
  void fields(Binder& b) { b("qty", qty)("checker", checker)("remark", remark); }
};

struct dispatchReq {
  std::optional<double> temp_out;  // absent or null: not measured
  std::string seal_no;
  std::string remark;
  void fields(Binder& b) { b("temp_out", temp_out)("seal_no", seal_no)("remark", remark); }
};

// The task of the path in the status a step starts from, on the writing transaction.
Step<db::Row> taskAwaiting(db::Tx& tx, const Context& ctx, std::string_view status, std::string_view refusal) {
  auto task = findScopedTask(tx, ctx.req, ctx.paramId("taskId"));
  // A failed read and a task that was not found get the same 404.
  if (!task || !*task) return refuse(404, kNoTask);
  // An early check that gives a clear refusal; the callers name the same status again to moveTask,
  // which has the final say.
  if (asString((**task)["status"]) != status) return refuse(400, refusal);
  return std::move(**task);
}

// The measurement a departure needs: cold-chain goods leave only measured and within their limits.
Step<double> departureTemperature(std::string_view layer, std::optional<double> measured,
                                  const domain::ColdLimits& limits) {
  // Must stand before the fallback to 0 below. A missing reading would otherwise count as 0, which
  // lies within the 0~4℃ named in the chilled message, and an unmeasured chilled vehicle could
  // pass.
  if (domain::isColdChain(layer) && !measured) return refuse(400, "请填写发车厢温");
  // By now a reading can be absent only for goods outside the cold chain; 0 then takes its place
  // and is the value dispatchTask stores.
  const double temp = measured.value_or(0);
  switch (domain::coldBreach(layer, temp, limits)) {
    case domain::ColdBreach::Chilled:
      return refuse(400, format("冷藏车厢温 %.1f℃ 不符合 0~4℃ 标准，禁止发车", temp));
    case domain::ColdBreach::Frozen:
      return refuse(400, format("冷冻车厢温 %.1f℃ 未达到 ≤-18℃ 标准，禁止发车", temp));
    case domain::ColdBreach::None:
      break;
  }
  return temp;
}

// Shared by the list and the export, which both rely on the aliases k, l, v, d and r. The subquery
// picks the newest undeleted load record, so a task with several records still gives one row, and
// the left joins keep a task that has no record, vehicle or driver.
constexpr std::string_view kTaskJoins =
    "FROM task k LEFT JOIN line l ON l.id=k.line_id LEFT JOIN vehicle v ON v.id=k.vehicle_id "
    "LEFT JOIN driver d ON d.id=k.driver_id "
    "LEFT JOIN load_record r ON r.id=(SELECT MAX(id) FROM load_record WHERE task_id=k.id AND is_deleted=0) ";

}  // namespace

void listLoads(Context& ctx) {
  Conditions where;
  where.add("k.is_deleted=0").add("k.status IN ('待装车','待发车','配送中','已完成')");
  if (std::string date = ctx.query("task_date"); !date.empty()) where.add("k.task_date=?", {date});
  // Narrows the fixed set of four statuses above, so a status outside that set gives an empty
  // list.
  if (std::string status = ctx.query("status"); !status.empty()) where.add("k.status=?", {status});
  if (std::string line = ctx.query("line_id"); !line.empty() && line != "0") where.add("k.line_id=?", {line});
  if (std::string kw = trim(ctx.query("keyword")); !kw.empty()) where.like({"k.task_no", "v.plate", "d.name"}, kw);
  // Tasks are scoped by line here; the store column is left empty.
  applyScope(ctx.req, where, "k.line_id", "");
  // The counts use DISTINCT, so a store with three track rows counts once, and track_count and
  // sign_count are numbers of stores. order_count goes by the task's wave. The record's status is
  // renamed load_status because k.* already brings a status column.
  answerRows(ctx,
             "SELECT k.*,l.name AS line_name,v.plate,v.temp_layer AS vehicle_temp,d.name AS driver_name,"
             "d.phone AS driver_phone,r.id AS load_id,r.status AS load_status,r.temp_out,r.seal_no,r.checker,"
             "(SELECT COUNT(DISTINCT order_id) FROM wave_order WHERE wave_id=k.wave_id AND is_deleted=0) "
             "AS order_count,"
             "(SELECT COUNT(DISTINCT store_id) FROM track WHERE task_id=k.id AND is_deleted=0) AS track_count,"
             "(SELECT COUNT(DISTINCT store_id) FROM sign WHERE task_id=k.id AND is_deleted=0) AS sign_count " +
                 std::string(kTaskJoins) + "WHERE " + where.sql() + " ORDER BY k.id DESC",
             where.args(), "查询装车任务失败");
}

// Checks the task, compares the count, inserts the load record and moves the task in one
// transaction. The log entry and the answer follow once that has succeeded.
void verifyLoad(Context& ctx) {
  struct Checked {
    std::string taskNo;
    int32_t qty;
  };
  auto checked = inTransaction("装车复核失败", [&](db::Tx& tx) -> Step<Checked> {
    auto task = taskAwaiting(tx, ctx, kAwaitingLoad, kNotAwaitingLoad);
    if (!task) return std::unexpected(task.error());
    verifyReq body;
    // Bound after the task check, so a wrong task or status is reported before a malformed body.
    if (!Binder::bindBody(ctx.req.body, body)) return refuse(400, kBadBody);
    if (body.qty <= 0) return refuse(400, "请填写复核数量");
    const int64_t taskQty = asInt64((*task)["qty"]);
    // The count must match exactly: for a task of 120 pieces, 119 and 121 are both refused, and
    // the message names 120.
    if (body.qty != taskQty) {
      return refuse(400, format("复核数量与任务件数不一致（任务 %lld 件）", static_cast<long long>(taskQty)));
    }
    // A blank checker falls back to the signed-in user's real name and stays empty when there is
    // no user.
    const std::string checker = body.checker.empty() && ctx.user() ? ctx.user()->realName : body.checker;
    const int64_t taskId = (*task)["id"].get<int64_t>();
    // One timestamp for the loading time and both bookkeeping columns, so they agree within the
    // record.
    const std::string now = db::Now();
    auto record = tx.Exec(
        "INSERT INTO load_record(task_id,qty,load_rate,checker,loaded_at,status,remark,created_at,updated_at) "
        "VALUES(?,?,?,?,?,?,?,?,?)",
        {taskId, body.qty, asFloat((*task)["load_rate"]), checker, now, kAwaitingDeparture, trim(body.remark), now,
         now});
    if (!record) return refuse(500, "装车复核失败");
    auto moved = domain::moveTask(tx, {taskId, {kAwaitingLoad}, kAwaitingDeparture}, "更新任务状态失败");
    if (!moved) return std::unexpected(moved.error());
    // The task was no longer awaiting loading. This refusal comes after the insert and relies on
    // inTransaction discarding the work of a step that returns an error.
    if (!*moved) return refuse(400, kNotAwaitingLoad);
    return Checked{asString((*task)["task_no"]), body.qty};
  });
  if (!checked) return ctx.fail(checked.error());
  logAction(ctx.req, kModule, "装车复核", checked->taskNo, "", format("复核 %d 件", checked->qty));
  ctx.ok(json{{"message", "装车复核完成，可以发车"}});
}

void dispatchTask(Context& ctx) {
  // Read once before the transaction starts, so the check works with a single set of limits.
  const domain::ColdLimits limits = domain::readColdLimits();
  struct Departed {
    std::string taskNo;
    double temp;
    std::string seal;
  };
  auto departed = inTransaction("发车失败", [&](db::Tx& tx) -> Step<Departed> {
    auto task = taskAwaiting(tx, ctx, kAwaitingDeparture, kNotAwaitingDeparture);
    if (!task) return std::unexpected(task.error());
    dispatchReq body;
    if (!Binder::bindBody(ctx.req.body, body)) return refuse(400, kBadBody);
    auto temp = departureTemperature(asString((*task)["temp_layer"]), body.temp_out, limits);
    if (!temp) return std::unexpected(temp.error());
    const int64_t taskId = (*task)["id"].get<int64_t>();
    // Picks the newest undeleted record, the same choice as in kTaskJoins, so the row updated
    // below is the one the list shows.
    auto record =
        tx.QueryOne("SELECT id FROM load_record WHERE task_id=? AND is_deleted=0 ORDER BY id DESC LIMIT 1", {taskId});
    if (!record) return refuse(500, "发车失败");
    if (!*record) return refuse(400, "请先完成装车复核");
    // Has to run before the record update, which copies the dispatch_at that this move sets on the
    // task.
    auto moved = domain::moveTask(tx, {taskId, {kAwaitingDeparture}, "配送中", true}, "更新任务状态失败");
    if (!moved) return std::unexpected(moved.error());
    if (!*moved) return refuse(400, kNotAwaitingDeparture);
    // The record takes the departure time the task move stamped, so the two never differ.
    auto updated = tx.Exec(
        "UPDATE load_record SET temp_out=?,seal_no=?,status='已发车',remark=?,"
        "dispatched_at=(SELECT dispatch_at FROM task WHERE id=?),updated_at=(SELECT dispatch_at FROM task WHERE id=?) "
        "WHERE id=?",
        {*temp, trim(body.seal_no), trim(body.remark), taskId, taskId, (**record)["id"].get<int64_t>()});
    if (!updated) return refuse(500, "更新装车记录失败");
    return Departed{asString((*task)["task_no"]), *temp, body.seal_no};
  });
  if (!departed) return ctx.fail(departed.error());
  logAction(ctx.req, kModule, "发车", departed->taskNo, kAwaitingDeparture,
            format("厢温 %.1f℃，封签 %s", departed->temp, departed->seal.c_str()));
  ctx.ok(json{{"message", "发车成功"}});
}

void exportLoads(Context& ctx) {
  using C = ExportColumn;
  // Built on the first call and shared by later requests, hence const.
  static const std::vector<ExportColumn> kColumns = {
      {"任务单号", "task_no"},
      {"日期", "task_date"},
      {"线路", "line_name"},
      {"车牌", "plate"},
      {"司机", "driver_name"},
      {"件数", "qty", C::Integer},
      {"装载率%", "load_rate", C::Number},
      {"温层", "temp_layer"},
      {"发车厢温", "temp_out_text"},
      {"封签号", "seal_no"},
      {"复核人", "checker"},
      {"发车时间", "dispatched_at"},
      {"状态", "status"},
  };
  // Only the deletion flag and the caller's scope narrow the export; the list's query filters are
  // not read.
  Conditions where;
  where.add("k.is_deleted=0");
  applyScope(ctx.req, where, "k.line_id", "");
  // A null temperature becomes empty text and a value gets one decimal, so -18 appears as -18.0.
  // This keeps a task without a reading apart from one measured at 0.
  exportRows(ctx, "装车发车记录", kColumns,
             "SELECT k.*,l.name AS line_name,v.plate,d.name AS driver_name,r.seal_no,r.checker,r.dispatched_at,"
             "CASE WHEN r.temp_out IS NULL THEN '' ELSE printf('%.1f',r.temp_out) END AS temp_out_text " +
                 std::string(kTaskJoins) + "WHERE " + where.sql() + " ORDER BY k.id DESC",
             where.args(), "导出失败");
}

}  // namespace tv
