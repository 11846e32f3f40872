// Store sign-off: the received and missing pieces of a store in a task, its
// discrepancies, its crates, and the task's completion at the last store.
#include "server/domain/crates.h"
#include "server/domain/task_status.h"
#include "server/export.h"
#include "server/handlers/handlers.h"
#include "server/helpers.h"

namespace tv {
namespace {

constexpr std::string_view kSignFailed = "签收登记失败";
// Answered both when the task's status is tested up front and when completing it moves nothing.
constexpr std::string_view kNotOnTheRoad = "任务尚未发车，无法签收";
constexpr std::string_view kDone = "已完成";
// Serves as the value written and as the one the update excludes, so the two must stay the same.
constexpr std::string_view kHandled = "已处理";

// 32-bit quantities: their sum cannot wrap, and a wider figure is no count of pieces.
struct signReq {
  int64_t task_id = 0;
  int64_t store_id = 0;
  int32_t qty_recv = 0;
  int32_t short_qty = 0;
  int32_t damage_qty = 0;
  int32_t reject_qty = 0;
  int32_t crate_lent = 0;
  int32_t crate_returned = 0;
  std::string receiver;
  std::string remark;
  void fields(Binder& b) {
    b("task_id", task_id)("store_id", store_id)("receiver", receiver)("remark", remark);
    b("qty_recv", qty_recv)("short_qty", short_qty)("damage_qty", damage_qty)("reject_qty", reject_qty);
    b("crate_lent", crate_lent)("crate_returned", crate_returned);
  }
  // Widening the first operand makes both additions 64-bit. The sum is meaningful only for
  // non-negative parts, which createSign checks before the transaction starts.
  int64_t missing() const { return int64_t{short_qty} + damage_qty + reject_qty; }
};

// Both texts are joined into the discrepancy's reason when it is handled.
struct handleReq {
  std::string result;
  std::string remark;
  void fields(Binder& b) { b("result", result)("remark", remark); }
};

// What signOff hands back for the log entry and the answer. The warning stays empty unless the
// store's crate difference is above the limit.
struct Signed {
  std::string signNo;
  std::string status;
  int64_t expected = 0;
  std::string warning;
};

// The pieces of the store's orders in the wave, each order counted on its wave row's layer only.
int64_t expectedPieces(db::Tx& tx, int64_t waveId, int64_t storeId) {
  // An order with 5 chilled and 3 frozen pieces, say, counts 5 when the wave holds only its
  // chilled row and 8 when it holds both, since each row matches its own layer. With no matching
  // rows the sum is 0.
  return tx
      .QueryInt(
          "SELECT COALESCE(SUM(d.qty),0) FROM wave_order w JOIN order_h o ON o.id=w.order_id "
          "JOIN order_d d ON d.order_id=w.order_id AND d.is_deleted=0 AND d.temp_layer=w.temp_layer "
          "WHERE w.wave_id=? AND w.is_deleted=0 AND o.store_id=?",
          {waveId, storeId})
      .value_or(0);
}

// The arrival punched for the store, else now.
std::string signTime(db::Tx& tx, int64_t taskId, int64_t storeId, const std::string& now) {
  auto arrival = tx.QueryOne(
      "SELECT arrive_at FROM track WHERE task_id=? AND store_id=? AND is_deleted=0 AND arrive_at<>'' "
      "ORDER BY id LIMIT 1",
      {taskId, storeId});
  // The result can hold an error or no row, and both lead to now. The sign-off may thus carry an
  // earlier time than its creation, and the reports that filter by sign time place it on the day
  // of arrival.
  return arrival && *arrival ? asString((**arrival)["arrive_at"]) : now;
}

// Writes one open discrepancy per kind that has pieces: 2 short, 0 damaged and 1 rejected make two
// rows. The sign-off's remark serves as the reason until handling replaces it.
Step<void> insertDiffs(db::Tx& tx, int64_t signId, const signReq& body, const std::string& remark,
                       const std::string& now) {
  const std::pair<std::string_view, int32_t> kinds[] = {
      {"少货", body.short_qty}, {"破损", body.damage_qty}, {"拒收", body.reject_qty}};
  for (const auto& [kind, qty] : kinds) {
    if (qty <= 0) continue;
    auto r = tx.Exec(
        "INSERT INTO diff(sign_id,store_id,type,qty,reason,handle_status,created_at,updated_at) "
        "VALUES(?,?,?,?,?,'待处理',?,?)",
        {signId, body.store_id, kind, qty, remark, now, now});
    if (!r) return refuse(500, "登记差异失败");
  }
  return {};
}

// Completes the task once every store of its wave has signed.
Step<void> completeWhenAllSigned(db::Tx& tx, const db::Row& task) {
  const int64_t taskId = task["id"].get<int64_t>();
  auto stores = tx.QueryInt(
      "SELECT COUNT(DISTINCT o.store_id) FROM wave_order w JOIN order_h o ON o.id=w.order_id "
      "WHERE w.wave_id=? AND w.is_deleted=0",
      {asInt64(task["wave_id"])});
  auto signedStores =
      tx.QueryInt("SELECT COUNT(DISTINCT store_id) FROM sign WHERE task_id=? AND is_deleted=0", {taskId});
  if (!stores || !signedStores) return refuse(500, kSignFailed);
  // With 3 stores and 2 signed the task stays as it is, which is a success and not an error. A
  // wave without stores never completes a task this way.
  if (*stores == 0 || *signedStores < *stores) return {};
  // The completed status is among the accepted ones because signOff also admits a task that is
  // already completed.
  auto moved = domain::moveTask(tx, {taskId, {"配送中", kDone}, kDone}, kSignFailed);
  if (!moved) return std::unexpected(moved.error());
  if (!*moved) return refuse(400, kNotOnTheRoad);
  return {};
}

// Every check and write on one transaction: of two sign-offs of one task and
// store the second finds the first.
Step<Signed> signOff(db::Tx& tx, const Request& req, const signReq& body, const std::string& receiver,
                     double depositPerCrate) {
  auto found = findScopedTask(tx, req, body.task_id);
  if (!found || !*found) return refuse(404, "配送任务不存在");
  // Refers into the result above, which therefore has to live until the end of the function.
  const db::Row& task = **found;
  const std::string taskStatus = asString(task["status"]);
  // A store can still sign after the task was completed; any status other than these two is
  // refused.
  if (taskStatus != "配送中" && taskStatus != kDone) return refuse(400, kNotOnTheRoad);
  constexpr std::string_view kOutsideTask = "该门店不在本次配送任务范围内";
  // Tests the caller's reach. Whether the store belongs to the task at all shows only later, when
  // its expected pieces turn out to be 0, and both cases get the same answer.
  if (!reachesStore(req, body.store_id)) return refuse(400, kOutsideTask);
  const int64_t taskId = task["id"].get<int64_t>();
  auto earlier =
      tx.QueryInt("SELECT COUNT(1) FROM sign WHERE task_id=? AND store_id=? AND is_deleted=0", {taskId, body.store_id});
  if (!earlier) return refuse(500, kSignFailed);
  if (*earlier > 0) return refuse(400, "该门店本次任务已签收，请勿重复登记");
  const int64_t expected = expectedPieces(tx, asInt64(task["wave_id"]), body.store_id);
  if (expected == 0) return refuse(400, kOutsideTask);
  // Every expected piece must be accounted for: of 40, 37 received with 2 short and 1 damaged is
  // accepted, 37 with 2 short is refused.
  if (body.qty_recv + body.missing() != expected) {
    return refuse(400, format("收货数量与差异数量之和必须等于应到数量 %lld 件", static_cast<long long>(expected)));
  }

  const std::string now = db::Now();
  const std::string remark = trim(body.remark);
  // The number is drawn on this transaction, together with the insert that uses it. A single
  // missing piece is enough for the status with differences.
  Signed out{genNoTx(tx, "QS", "sign", "sign_no"), body.missing() < 1 ? "正常签收" : "存在差异", expected, ""};
  // The planned quantity is the one computed from the orders, never a figure from the request.
  auto sign = tx.Exec(
      "INSERT INTO sign(sign_no,task_id,store_id,qty_plan,qty_recv,short_qty,damage_qty,reject_qty,crate_lent,"
      "crate_returned,status,sign_at,receiver,remark,created_at,updated_at) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
      {out.signNo, taskId, body.store_id, expected, body.qty_recv, body.short_qty, body.damage_qty, body.reject_qty,
       body.crate_lent, body.crate_returned, out.status, signTime(tx, taskId, body.store_id, now), receiver, remark,
       now, now});
  if (!sign) return refuse(500, kSignFailed);
  // The discrepancies point at the sign-off by its new id, so they can only follow its insert.
  auto diffs = insertDiffs(tx, sign->lastInsertId, body, remark, now);
  if (!diffs) return std::unexpected(diffs.error());

  // Without crates in either direction the ledger is not touched. The month is that of the task's
  // date, so a task of the month's last day signed on the next day still counts for the old month.
  if (body.crate_lent > 0 || body.crate_returned > 0) {
    auto diff = domain::postCrates(tx,
                                   {body.store_id, db::MonthOf(asString(task["task_date"])), body.crate_lent,
                                    body.crate_returned, depositPerCrate},
                                   "更新周转箱台账失败");
    if (!diff) return std::unexpected(diff.error());
    // Only a difference above the limit warns, one exactly at it does not. The warning does not
    // stop the sign-off.
    if (*diff > domain::kCrateChaseAbove) {
      out.warning = format("该门店周转箱差额 %lld 个，已自动提醒催还", static_cast<long long>(*diff));
    }
  }
  if (auto completed = completeWhenAllSigned(tx, task); !completed) return std::unexpected(completed.error());
  return out;
}

// Conditions shared by the list and the export. They name the aliases g, k and s, so they fit only
// a statement that joins sign, task and store under these.
Conditions signConditions(const Context& ctx, bool withFilters) {
  Conditions where;
  where.add("g.is_deleted=0");
  if (withFilters) {
    // Both a blank value and 0 stand for all stores.
    if (std::string store = ctx.query("store_id"); !store.empty() && store != "0") where.add("g.store_id=?", {store});
    if (std::string status = ctx.query("status"); !status.empty()) where.add("g.status=?", {status});
    if (std::string date = ctx.query("date"); !date.empty()) where.add("substr(g.sign_at,1,10)=?", {date});
    if (std::string kw = trim(ctx.query("keyword")); !kw.empty()) where.like({"g.sign_no", "k.task_no", "s.name"}, kw);
  }
  // Applied with or without filters, so a query parameter can narrow what the caller sees but not
  // widen it.
  applyScope(ctx.req, where, "k.line_id", "g.store_id");
  return where;
}

// Ends in WHERE and relies on signConditions supplying at least one condition. The left joins keep
// a sign-off in the list even when its line, store or driver row is gone.
constexpr std::string_view kSignSelect =
    "SELECT g.*,k.task_no,k.task_date,k.line_id,l.name AS line_name,s.name AS store_name,s.store_no,"
    "r.name AS driver_name FROM sign g LEFT JOIN task k ON k.id=g.task_id LEFT JOIN line l ON l.id=k.line_id "
    "LEFT JOIN store s ON s.id=g.store_id LEFT JOIN driver r ON r.id=k.driver_id WHERE ";

}  // namespace

// Checks the form of the request, then lets signOff do all checks against the database and the
// writes in one transaction.
void createSign(Context& ctx) {
  signReq body;
  if (!ctx.bind(body, kBadBody)) return;
  if (body.task_id <= 0 || body.store_id <= 0) return ctx.fail(400, "请选择配送任务和门店");
  // Negative figures have to be stopped here, since they could balance the later sum: 45 received
  // with 5 less than none short would still make 40.
  for (int32_t qty :
       {body.qty_recv, body.short_qty, body.damage_qty, body.reject_qty, body.crate_lent, body.crate_returned}) {
    if (qty < 0) return ctx.fail(400, "数量不能为负数");
  }
  std::string receiver = trim(body.receiver);
  // A blank receiver falls back to the signed-in user's real name; without a user it stays blank.
  if (receiver.empty() && ctx.user()) receiver = ctx.user()->realName;
  // Read before the transaction starts and handed in, with 20 as the fallback.
  const double depositPerCrate = cfgFloat("crate_deposit", 20);

  auto done =
      inTransaction(kSignFailed, [&](db::Tx& tx) { return signOff(tx, ctx.req, body, receiver, depositPerCrate); });
  if (!done) return ctx.fail(done.error());
  logAction(ctx.req, "配送签收", "签收登记", done->signNo, "",
            format("应收 %lld 件，实收 %d 件，%s", static_cast<long long>(done->expected), body.qty_recv,
                   done->status.c_str()));
  ctx.ok(json{
      {"message", "签收登记成功"}, {"sign_no", done->signNo}, {"status", done->status}, {"warning", done->warning}});
}

// Closes a discrepancy once. It is first looked up within the caller's scope, reached through its
// sign-off and task, and the update then uses the id of the row found.
void handleDiff(Context& ctx) {
  handleReq body;
  if (!ctx.bind(body, kBadBody)) return;
  Conditions where;
  where.add("d.id=?", {ctx.paramId("id")}).add("d.is_deleted=0");
  applyScope(ctx.req, where, "k.line_id", "d.store_id");
  constexpr std::string_view kDiffInScope =
      "SELECT d.id,d.handle_status FROM diff d LEFT JOIN sign g ON g.id=d.sign_id LEFT JOIN task k ON k.id=g.task_id "
      "WHERE ";
  auto diff = db::QueryOne(std::string(kDiffInScope) + where.sql(), where.args());
  if (!diff || !*diff) return ctx.fail(404, "差异记录不存在");
  constexpr std::string_view kAlreadyHandled = "该差异已处理";
  // Gives the early answer; the update below decides when two requests arrive together.
  if (asString((**diff)["handle_status"]) == kHandled) return ctx.fail(400, kAlreadyHandled);

  // The status test belongs to the update: of two handlings one changes the row.
  auto updated =
      db::Exec("UPDATE diff SET handle_status=?,reason=?,updated_at=? WHERE id=? AND handle_status<>?",
               {kHandled, trim(body.result + " " + body.remark), db::Now(), (**diff)["id"].get<int64_t>(), kHandled});
  if (!updated) return ctx.fail(500, "差异处理失败");
  // No changed row means that another request handled it between the lookup and the update, so the
  // reason stored by that one is kept.
  if (updated->changes == 0) return ctx.fail(400, kAlreadyHandled);
  logAction(ctx.req, "签收与回单", "差异处理", ctx.param("id"), "待处理", kHandled);
  ctx.ok(json{{"message", "差异已处理"}});
}

void listSigns(Context& ctx) {
  Conditions where = signConditions(ctx, true);
  answerRows(ctx, std::string(kSignSelect) + where.sql() + " ORDER BY g.id DESC", where.args(), "查询签收记录失败");
}

// Filters by status and store; the caller's lines are reached through the sign-off's task, while
// the store is taken from the discrepancy itself.
void listDiffs(Context& ctx) {
  Conditions where;
  where.add("d.is_deleted=0");
  if (std::string status = ctx.query("handle_status"); !status.empty()) where.add("d.handle_status=?", {status});
  if (std::string store = ctx.query("store_id"); !store.empty() && store != "0") where.add("d.store_id=?", {store});
  applyScope(ctx.req, where, "k.line_id", "d.store_id");
  answerRows(ctx,
             "SELECT d.*,s.name AS store_name,g.sign_no,k.task_no,k.task_date FROM diff d "
             "LEFT JOIN sign g ON g.id=d.sign_id LEFT JOIN task k ON k.id=g.task_id "
             "LEFT JOIN store s ON s.id=d.store_id WHERE " +
                 where.sql() + " ORDER BY d.id DESC",
             where.args(), "查询差异记录失败");
}

void exportSigns(Context& ctx) {
  using C = ExportColumn;
  static const std::vector<ExportColumn> kColumns = {
      {"签收单号", "sign_no"},
      {"任务单号", "task_no"},
      {"签收时间", "sign_at"},
      {"门店编号", "store_no"},
      {"门店", "store_name"},
      {"应收", "qty_plan", C::Integer},
      {"实收", "qty_recv", C::Integer},
      {"少货", "short_qty", C::Integer},
      {"破损", "damage_qty", C::Integer},
      {"拒收", "reject_qty", C::Integer},
      {"借箱", "crate_lent", C::Integer},
      {"还箱", "crate_returned", C::Integer},
      {"状态", "status"},
      {"收货人", "receiver"},
      {"备注", "remark"},
  };
  // Leaves the query filters out, so the export covers all sign-offs within the caller's scope,
  // whatever the list is filtered to.
  Conditions where = signConditions(ctx, false);
  exportRows(ctx, "签收与差异记录", kColumns, std::string(kSignSelect) + where.sql() + " ORDER BY g.id DESC",
             where.args(), "导出失败");
}

}  // namespace tv
