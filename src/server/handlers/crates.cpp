// The crate ledger per store and month: list, export, and crates a store
// brings back outside a delivery.
#include "server/domain/crates.h"

#include "server/export.h"
#include "server/handlers/handlers.h"
#include "server/helpers.h"

namespace tv {
namespace {

struct returnReq {
  int64_t store_id = 0;
  int32_t qty = 0;
  std::string month;
  void fields(Binder& b) { b("store_id", store_id)("qty", qty)("month", month); }
};

Conditions crateConditions(const Context& ctx, bool withFilters) {
  Conditions where;
  where.add("c.is_deleted=0");
  if (withFilters) {
    if (std::string month = ctx.query("month"); !month.empty()) where.add("c.month=?", {month});
  }
  applyScope(ctx.req, where, "s.line_id", "c.store_id");
  return where;
}

std::string crateSelect(const Conditions& where) {
  return "SELECT c.*,s.name AS store_name,s.store_no FROM crate c LEFT JOIN store s ON s.id=c.store_id WHERE " +
         where.sql() + " ORDER BY c.month DESC,c.store_id ASC";
}

// A return names a store row within the caller's scope; a closed (deleted)
// store's row still counts, so its crates can come back.
Step<void> storeOfReturn(db::Tx& tx, const Request& req, int64_t storeId) {
  Conditions where;
  where.add("s.id=?", {storeId});
  applyScope(req, where, "s.line_id", "s.id");
  auto found = tx.QueryInt("SELECT COUNT(1) FROM store s WHERE " + where.sql(), where.args());
  if (!found) return refuse(500, "登记失败");
  if (*found == 0) return refuse(400, "门店不存在");
  return {};
}

}  // namespace

void listCrates(Context& ctx) {
  Conditions where = crateConditions(ctx, true);
  answerRows(ctx, crateSelect(where), where.args(), "查询周转箱台账失败");
}

void exportCrates(Context& ctx) {
  using C = ExportColumn;
  static const std::vector<ExportColumn> kColumns = {
      {"月份", "month"},
      {"门店编号", "store_no"},
      {"门店", "store_name"},
      {"借出", "lent", C::Integer},
      {"已还", "returned", C::Integer},
      {"差额", "diff", C::Integer},
      {"押金", "deposit", C::Number},
      {"状态", "status"},
  };
  Conditions where = crateConditions(ctx, false);
  exportRows(ctx, "周转箱台账", kColumns, crateSelect(where), where.args(), "导出失败");
}

void returnCrate(Context& ctx) {
  returnReq body;
  if (!ctx.bind(body, kBadBody)) return;
  if (body.store_id <= 0 || body.qty <= 0) return ctx.fail(400, "请选择门店并填写归还数量");
  // A row for "2026-3" would never net against the real month.
  const std::string month = body.month.empty() ? db::MonthOf(db::Today()) : body.month;
  if (!db::IsMonth(month)) return ctx.fail(400, "归还月份格式不正确");

  auto posted = inTransaction("登记失败", [&](db::Tx& tx) -> Step<int64_t> {
    if (auto store = storeOfReturn(tx, ctx.req, body.store_id); !store) return std::unexpected(store.error());
    return domain::postCrates(tx, {body.store_id, month, 0, body.qty, std::nullopt}, "登记失败");
  });
  if (!posted) return ctx.fail(posted.error());
  logAction(ctx.req, "周转箱", "归还登记", std::to_string(body.store_id), "", format("归还 %d 个", body.qty));
  ctx.ok(json{{"message", "周转箱归还已登记"}});
}

}  // namespace tv
