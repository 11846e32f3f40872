// Pick lists: list, detail, confirmation (which deducts stock and moves the task on) and export.
#include <set>

#include "server/domain/stock_out.h"
#include "server/domain/task_status.h"
#include "server/export.h"
#include "server/handlers/handlers.h"
#include "server/helpers.h"

namespace tv {
namespace {

constexpr std::string_view kNotFound = "拣货任务不存在";
// The only status that closes a pick. A finish with missing pieces is stored under another status,
// so such a pick passes this test and can be confirmed again.
constexpr std::string_view kDone = "已完成";
constexpr std::string_view kFinished = "该拣货任务已完成";
constexpr std::string_view kConfirmFailed = "拣货确认失败";

// One line of the confirmation. Both quantities must add up to the planned one, so a line left at
// the default zeros passes only when nothing was planned.
struct pickLineReq {
  int64_t id = 0;
  int32_t qty_done = 0;
  int32_t qty_short = 0;
  void fields(Binder& b) { b("id", id)("qty_done", qty_done)("qty_short", qty_short); }
};

struct confirmReq {
  std::vector<pickLineReq> items;
  std::string picker_name;
  void fields(Binder& b) { b("items", items)("picker_name", picker_name); }
};

// Ends in WHERE, so a condition has to follow; pickScope guarantees at least one. The aliases p, k
// and l are what the filters and scope columns refer to.
constexpr std::string_view kPickFrom =
    "FROM pick p LEFT JOIN task k ON k.id=p.task_id LEFT JOIN line l ON l.id=k.line_id WHERE ";

// Base conditions of every pick query here: not deleted and within the caller's lines. The line is
// a column of the task, so a statement using these conditions must join task as k.
Conditions pickScope(const Context& ctx) {
  Conditions where;
  where.add("p.is_deleted=0");
  applyScope(ctx.req, where, "k.line_id", "");
  return where;
}

// What stays the same for all lines of one confirmation. The single timestamp gives the lines and
// the pick itself the same time.
struct Confirmation {
  int64_t pickId;
  int64_t taskId;
  int64_t pickerId;
  std::string pickerName;
  std::string now;
};

// Sums over the submitted lines in 64 bits, since many 32-bit quantities are added up.
struct Totals {
  int64_t done = 0;
  int64_t shorted = 0;
};

bool hasRepeats(const std::vector<pickLineReq>& items) {
  std::set<int64_t> seen;
  for (const pickLineReq& item : items) {
    if (!seen.insert(item.id).second) return true;
  }
  return false;
}

// A line's figures are absolute: only what exceeds the stored pick leaves stock,
// so a reconfirmation never deducts the same piece twice.
Step<void> confirmLine(db::Tx& tx, const Confirmation& c, const pickLineReq& item) {
  // The pick id in the condition keeps a request from changing a line that belongs to another
  // pick.
  auto line = orFail(tx.QueryOne("SELECT sku_id,qty_plan,qty_done FROM pick_item WHERE id=? AND pick_id=? "
                                 "AND is_deleted=0",
                                 {item.id, c.pickId}),
                     500, kConfirmFailed);
  if (!line) return std::unexpected(line.error());
  if (!*line) return refuse(400, "拣货明细不存在");
  const int64_t plan = asInt64((**line)["qty_plan"]);
  const int64_t stored = asInt64((**line)["qty_done"]);
  // The first operand is widened before the addition, so two large 32-bit values cannot overflow
  // and happen to match the plan.
  if (item.qty_done < 0 || item.qty_short < 0 || int64_t{item.qty_done} + item.qty_short != plan) {
    return refuse(400, "拣货数量与缺品数量之和必须等于计划数量");
  }
  // Picked pieces can only grow, because nothing here puts stock back. Moving pieces from picked
  // to short after they were deducted is therefore refused.
  if (item.qty_done < stored) {
    return refuse(400, format("拣货数量不能少于上次确认的数量（已拣 %lld 件）", static_cast<long long>(stored)));
  }
  // With a plan of 10 and 5 stored, a line of 8 picked and 2 short takes out 3. Sending the same
  // line again gives 0 and skips the stock movement.
  if (const int64_t more = item.qty_done - stored; more > 0) {
    auto out = domain::applyStockOut(tx, {asInt64((**line)["sku_id"]), more, "出库", c.taskId, c.pickerName,
                                          "拣货出库"});
    if (!out) return out;
  }
  // Stores the absolute figures, which become the baseline for the next confirmation's difference.
  if (!tx.Exec("UPDATE pick_item SET qty_done=?,qty_short=?,updated_at=? WHERE id=?",
               {item.qty_done, item.qty_short, c.now, item.id})) {
    return refuse(500, "更新拣货明细失败");
  }
  return {};
}

// Runs entirely on the caller's transaction and hands each refusal back as an error. It looks the
// pick up by id alone, so the caller must have checked the scope before.
Step<Totals> confirm(db::Tx& tx, const Confirmation& c, const std::vector<pickLineReq>& items) {
  // Read again under the transaction: of two confirmations the second sees what the first stored.
  auto status = orFail(tx.QueryOne("SELECT status FROM pick WHERE id=? AND is_deleted=0", {c.pickId}), 500,
                       kConfirmFailed);
  if (!status) return std::unexpected(status.error());
  if (!*status) return refuse(404, kNotFound);
  if (asString((**status)["status"]) == kDone) return refuse(400, kFinished);
  Totals totals;
  for (const pickLineReq& item : items) {
    // The first refused line ends the loop, before the pick's totals and the task are touched.
    if (auto line = confirmLine(tx, c, item); !line) return std::unexpected(line.error());
    totals.done += item.qty_done;
    totals.shorted += item.qty_short;
  }
  // The status follows from the shortage: lines of 8 picked and 2 short, and 5 picked and 0 short,
  // give 13 and 2 and thus the short finish; with no shortage at all the pick is closed.
  if (!tx.Exec("UPDATE pick SET picker_id=?,picker_name=?,qty_done=?,qty_short=?,status=?,finished_at=?,updated_at=? "
               "WHERE id=?",
               {c.pickerId, c.pickerName, totals.done, totals.shorted, totals.shorted == 0 ? kDone : "缺品完成",
                c.now, c.now, c.pickId})) {
    return refuse(500, "更新拣货任务失败");
  }
  // Only the first confirmation moves the task; a later one leaves it where it is.
  auto moved = domain::moveTask(tx, {c.taskId, {"待拣货", "拣货中"}, "待装车"}, "更新配送任务失败");
  if (!moved) return std::unexpected(moved.error());
  return totals;
}

}  // namespace

// Blank query parameters add no condition, and the values are bound as arguments rather than
// written into the statement.
void listPicks(Context& ctx) {
  Conditions where = pickScope(ctx);
  if (std::string status = ctx.query("status"); !status.empty()) where.add("p.status=?", {status});
  if (std::string layer = ctx.query("temp_layer"); !layer.empty()) where.add("p.temp_layer=?", {layer});
  if (std::string date = ctx.query("task_date"); !date.empty()) where.add("k.task_date=?", {date});
  // Trimmed first, so a keyword of spaces alone does not filter. It is looked for in the pick
  // number and the task number.
  if (std::string kw = trim(ctx.query("keyword")); !kw.empty()) where.like({"p.pick_no", "k.task_no"}, kw);
  answerRows(ctx,
             "SELECT p.*,k.task_no,k.task_date,k.line_id,l.name AS line_name,k.status AS task_status " +
                 std::string(kPickFrom) + where.sql() + " ORDER BY p.id DESC",
             where.args(), "查询拣货任务失败");
}

void getPick(Context& ctx) {
  Conditions where = pickScope(ctx);
  where.add("p.id=?", {ctx.paramId("id")});
  // The task's shift, vehicle and driver head the printed pick list; a picker reads no task otherwise.
  auto pick = db::QueryOne(
      "SELECT p.*,k.task_no,k.task_date,k.shift,l.name AS line_name,v.plate,d.name AS driver_name "
      "FROM pick p LEFT JOIN task k ON k.id=p.task_id LEFT JOIN line l ON l.id=k.line_id "
      "LEFT JOIN vehicle v ON v.id=k.vehicle_id LEFT JOIN driver d ON d.id=k.driver_id WHERE " +
          where.sql(),
      where.args());
  if (!pick || !*pick) return ctx.fail(404, kNotFound);
  // Deleted lines are left out, and the left join keeps a line whose article no longer exists.
  auto items = db::QueryMaps(
      "SELECT i.*,s.name AS sku_name,s.sku_no,s.unit,s.temp_layer FROM pick_item i LEFT JOIN sku s ON s.id=i.sku_id "
      "WHERE i.pick_id=? AND i.is_deleted=0 ORDER BY i.id",
      {asInt64((**pick)["id"])});
  ctx.ok(json{{"pick", std::move(**pick)}, {"items", items ? std::move(*items) : json::array()}});
}

// Looks the pick up within the caller's scope, checks the body, then runs confirm in one
// transaction. The tests before the transaction only give an early answer; confirm repeats the
// status test.
void confirmPick(Context& ctx) {
  Conditions where = pickScope(ctx);
  where.add("p.id=?", {ctx.paramId("id")});
  auto pick = db::QueryOne("SELECT p.id,p.pick_no,p.task_id,p.status " + std::string(kPickFrom) + where.sql(),
                           where.args());
  if (!pick) return ctx.fail(500, kConfirmFailed);
  if (!*pick) return ctx.fail(404, kNotFound);
  if (asString((**pick)["status"]) == kDone) return ctx.fail(400, kFinished);
  confirmReq body;
  if (!ctx.bind(body, kBadBody)) return;
  if (body.items.empty()) return ctx.fail(400, "请填写拣货数量");
  if (hasRepeats(body.items)) return ctx.fail(400, "拣货明细不能重复提交");
  const User* user = ctx.user();
  // The name from the body wins and the user's real name fills a blank one, while the id is the
  // signed-in user's either way, or 0 without a user.
  const Confirmation c{asInt64((**pick)["id"]), asInt64((**pick)["task_id"]), user ? user->id : 0,
                       body.picker_name.empty() && user ? user->realName : body.picker_name, db::Now()};

  auto totals = inTransaction(kConfirmFailed, [&](db::Tx& tx) { return confirm(tx, c, body.items); });
  if (!totals) return ctx.fail(totals.error());

  // Reached only after the transaction succeeded, so refused confirmations leave no entry here.
  logAction(ctx.req, "拣货管理", "拣货确认", asString((**pick)["pick_no"]), "",
            format("拣货 %lld 件，缺品 %lld 件", static_cast<long long>(totals->done),
                   static_cast<long long>(totals->shorted)));
  ctx.ok(json{{"message", "拣货完成"}, {"qty_done", totals->done}, {"qty_short", totals->shorted}});
}

// Exports all picks in the caller's scope; the list's query filters are not applied. The second
// value of each column must match a column name or alias of the statement.
void exportPicks(Context& ctx) {
  using C = ExportColumn;
  static const std::vector<ExportColumn> kColumns = {
      {"拣货单号", "pick_no"},          {"配送任务", "task_no"},            {"日期", "task_date"},
      {"线路", "line_name"},            {"温层", "temp_layer"},             {"拣货员", "picker_name"},
      {"计划件数", "qty_plan", C::Integer}, {"已拣件数", "qty_done", C::Integer}, {"缺品件数", "qty_short", C::Integer},
      {"状态", "status"},               {"完成时间", "finished_at"},
  };
  Conditions where = pickScope(ctx);
  exportRows(ctx, "拣货记录", kColumns,
             "SELECT p.*,k.task_no,k.task_date,l.name AS line_name " + std::string(kPickFrom) + where.sql() +
                 " ORDER BY p.id DESC",
             where.args(), "导出失败");
}

}  // namespace tv
