// Stock batches: receipt, issue from a chosen batch, stock-taking, the batch list and its export.
#include "server/domain/stock_out.h"
#include "server/export.h"
#include "server/handlers/handlers.h"
#include "server/helpers.h"

namespace tv {
namespace {

// Receives, issues and counts stock batches, writing each receipt and issue to stock_flow as well.
// The writing handlers check the body, read the SKU or batch it names, then do their writes inside
// one inTransaction call; the action log and the answer follow once that has succeeded. A count
// compares the SKU's total over its batches with the counted figure and books a surplus as a new
// batch, or passes a shortage to domain::applyStockOut. The list and the export share one SELECT,
// whose first three arguments must be the clock values from clockConditions.
constexpr std::string_view kModule = "库存管理";

struct stockInReq {
  int64_t sku_id = 0;
  std::string batch_no;
  std::string expire_date;
  int32_t qty = 0;
  // Zero or less makes stockIn use the SKU's price_deliver.
  double price = 0;
  std::string location;
  void fields(Binder& b) {
    b("sku_id", sku_id)("batch_no", batch_no)("expire_date", expire_date)("qty", qty)("price", price)(
        "location", location);
  }
};

struct stockOutReq {
  int64_t stock_id = 0;
  int32_t qty = 0;
  std::string reason;
  void fields(Binder& b) { b("stock_id", stock_id)("qty", qty)("reason", reason); }
};

struct stockCheckReq {
  // A count covers the whole SKU, not one batch: actual_qty is set against the sum over its
  // batches.
  int64_t sku_id = 0;
  // Zero is a valid count and books out everything; a negative figure is refused.
  int32_t actual_qty = 0;
  std::string reason;
  void fields(Binder& b) { b("sku_id", sku_id)("actual_qty", actual_qty)("reason", reason); }
};

// Blank when the request carries no user, and the flow and count rows then get a blank operator.
std::string operatorName(const Context& ctx) { return ctx.user() ? ctx.user()->realName : std::string(); }

std::string pieces(const char* verb, int64_t qty) { return format("%s %lld 件", verb, static_cast<long long>(qty)); }

// ---- the batch list: expiry fields against the program's clock ----

// The clock values open the argument list, because the statements open with them.
Conditions clockConditions() {
  // Read once, so that both bounds start from the same day: on the 10th, soon is the 17th.
  const std::string today = db::Today();
  Conditions where;
  where.args() = {db::Now(), today, db::AddDays(today, 7)};
  return where;
}

// Only a real calendar date takes part in the expiry rules; anything else reads as no expiry.
constexpr std::string_view kStockFrom =
    "WITH clock(now,today,soon) AS (SELECT ?,?,?) "
    "SELECT s.*,k.name AS sku_name,k.sku_no,k.unit,k.temp_layer,k.safety_stock,"
    "CASE WHEN date(s.expire_date) IS s.expire_date "
    "THEN CAST(julianday(s.expire_date)-julianday(c.now) AS INTEGER) END AS days_left,"
    "CASE WHEN date(s.expire_date) IS NOT s.expire_date THEN '正常' "
    "WHEN s.expire_date<c.today THEN '已过期' WHEN s.expire_date<=c.soon THEN '临期' ELSE '正常' END "
    "AS expiry_status "
    "FROM stock s LEFT JOIN sku k ON k.id=s.sku_id CROSS JOIN clock c WHERE ";

// Must keep the same WITH clause and aliases as kStockFrom, because one Conditions object serves
// both: its first three arguments fill the clock and its filters may name k or c.soon.
constexpr std::string_view kStockCount =
    "WITH clock(now,today,soon) AS (SELECT ?,?,?) "
    "SELECT COUNT(1) FROM stock s LEFT JOIN sku k ON k.id=s.sku_id CROSS JOIN clock c WHERE ";

// ---- one issue from a chosen batch ----

struct Batch {
  int64_t id;
  // As read before the transaction, so it serves the early refusal alone; takeFromBatch tests the
  // stored row again.
  int64_t qty;
  std::string batchNo;
  int64_t skuId;
  std::string skuName;
};

// Shared by the early test in stockOut and the late one in takeFromBatch, so both refusals read
// alike.
std::string shortOf(int64_t available) {
  return format("该批次库存不足，可用 %lld 件", static_cast<long long>(available));
}

// The quantity test belongs to the update: of two simultaneous issues, one that
// would go below zero changes nothing and is told what is left.
Step<void> takeFromBatch(db::Tx& tx, const Batch& batch, int64_t qty, const std::string& now) {
  // The quantity is bound twice, to subtract and to test. With 10 in the batch and two issues of
  // 7, the first leaves 3 and the second matches no row, so it goes on to read the 3 for its
  // message.
  auto taken = orFail(tx.Exec("UPDATE stock SET qty=qty-?,updated_at=? WHERE id=? AND is_deleted=0 AND qty>=?",
                              {qty, now, batch.id, qty}),
                      500, "出库失败");
  if (!taken) return std::unexpected(taken.error());
  if (taken->changes > 0) return {};
  auto left = orFail(tx.QueryInt("SELECT qty FROM stock WHERE id=?", {batch.id}), 500, "出库失败");
  if (!left) return std::unexpected(left.error());
  return refuse(400, shortOf(*left));
}

// ---- a count ----

struct CountResult {
  int64_t book = 0;
  // Counted minus book: positive is a surplus, negative a shortage, zero a match.
  int64_t diff = 0;
};

// Expects a positive qty. The surplus cannot be traced to an existing batch, so it becomes a batch
// of its own with a blank expiry, which the list shows as normal.
Step<void> bookSurplus(db::Tx& tx, int64_t skuId, int64_t qty, double price, const std::string& operatorName,
                       const std::string& reason, const std::string& now) {
  // The same number goes into the stock row and the flow row, which ties the two together.
  const std::string batchNo = "PD-" + db::Today();
  if (!tx.Exec("INSERT INTO stock(sku_id,batch_no,expire_date,qty,price,location,created_at,updated_at) "
               "VALUES(?,?,'',?,?,'盘点调整',?,?)",
               {skuId, batchNo, qty, price, now, now})) {
    return refuse(500, "盘点调整库存失败");
  }
  if (!tx.Exec("INSERT INTO stock_flow(sku_id,type,qty,batch_no,task_id,operator,remark,created_at,updated_at) "
               "VALUES(?,'盘盈',?,?,0,?,?,?,?)",
               {skuId, qty, batchNo, operatorName, reason, now, now})) {
    return refuse(500, "记录盘点流水失败");
  }
  return {};
}

}  // namespace

void listStock(Context& ctx) {
  // Has to come before the filters: placeholders are filled in order, and the first three belong
  // to the WITH clause.
  Conditions where = clockConditions();
  where.add("s.is_deleted=0");
  if (std::string kw = trim(ctx.query("keyword")); !kw.empty()) where.like({"k.name", "k.sku_no", "s.batch_no"}, kw);
  if (std::string layer = ctx.query("temp_layer"); !layer.empty()) where.add("k.temp_layer=?", {layer});
  // There is no lower bound, so batches already expired are listed with those expiring up to and
  // including the seventh day ahead. Emptied batches are left out.
  if (ctx.query("alert") == "1") where.add("s.qty>0 AND date(s.expire_date) IS s.expire_date AND s.expire_date<=c.soon");
  answerPage(ctx, kStockCount, kStockFrom, "s.id DESC", where, "查询库存失败");
}

void exportStock(Context& ctx) {
  using C = ExportColumn;
  // The second value names a column of kStockFrom, expiry_status among them, so an alias renamed
  // there must be renamed here.
  static const std::vector<ExportColumn> kColumns = {
      {"商品编号", "sku_no"},  {"商品名称", "sku_name"},          {"温层", "temp_layer"},
      {"批次", "batch_no"},    {"效期", "expire_date"},            {"库存数量", "qty", C::Integer},
      {"单价", "price", C::Number}, {"库位", "location"},          {"效期状态", "expiry_status"},
  };
  // The list's query filters are not applied: the export takes all batches that are not deleted.
  Conditions where = clockConditions();
  where.add("s.is_deleted=0");
  exportRows(ctx, "库存台账", kColumns, std::string(kStockFrom) + where.sql() + " ORDER BY s.id DESC", where.args(),
             "导出失败");
}

// Each receipt inserts a batch row; the quantity is not added to an existing batch with the same
// number.
void stockIn(Context& ctx) {
  stockInReq body;
  if (!ctx.bind(body, kBadBody)) return;
  if (body.sku_id <= 0 || body.qty <= 0) return ctx.fail(400, "请选择商品并填写入库数量");
  // Expiry dates are compared as text everywhere, so only the one date form may be stored.
  const std::string expire = trim(body.expire_date);
  // A blank date passes and is stored blank, which the list reads as no expiry.
  if (!expire.empty() && !db::IsDate(expire)) return ctx.fail(400, "到期日期格式不正确");
  auto sku = db::QueryOne("SELECT name,price_deliver FROM sku WHERE id=? AND is_deleted=0", {body.sku_id});
  // The outer test catches a failed query, the inner one a query that found no row; the row may be
  // read only after both.
  if (!sku) return ctx.fail(500, "入库失败");
  if (!*sku) return ctx.fail(400, "商品不存在");
  // With price 0 and a price_deliver of 12.5, the batch is stored at 12.5.
  const double price = body.price > 0 ? body.price : asFloat((**sku)["price_deliver"]);
  const std::string batchNo = trim(body.batch_no);
  const std::string who = operatorName(ctx);

  const std::string now = db::Now();
  auto done = inTransaction("入库失败", [&](db::Tx& tx) -> Step<void> {
    if (!tx.Exec("INSERT INTO stock(sku_id,batch_no,expire_date,qty,price,location,created_at,updated_at) "
                 "VALUES(?,?,?,?,?,?,?,?)",
                 {body.sku_id, batchNo, expire, body.qty, price, trim(body.location), now, now})) {
      return refuse(500, "入库失败");
    }
    if (!tx.Exec("INSERT INTO stock_flow(sku_id,type,qty,batch_no,task_id,operator,remark,created_at,updated_at) "
                 "VALUES(?,'入库',?,?,0,?,'商品入库',?,?)",
                 {body.sku_id, body.qty, batchNo, who, now, now})) {
      return refuse(500, "记录库存流水失败");
    }
    return {};
  });
  if (!done) return ctx.fail(done.error());

  // Placed after the transaction, so a refused receipt leaves no entry in the action log.
  logAction(ctx.req, kModule, "入库", asString((**sku)["name"]), "", pieces("入库", body.qty));
  ctx.ok(json{{"message", "入库成功"}});
}

void stockOut(Context& ctx) {
  stockOutReq body;
  if (!ctx.bind(body, kBadBody)) return;
  if (body.stock_id < 1 || body.qty < 1) return ctx.fail(400, "请选择库存批次并填写出库数量");
  // The SKU is joined without a deleted test, so the batches of a deleted SKU can still be issued,
  // while stockIn and stockCheck refuse such a SKU.
  auto row = db::QueryOne(
      "SELECT s.id,s.qty,s.batch_no,s.sku_id,k.name AS sku_name FROM stock s LEFT JOIN sku k ON k.id=s.sku_id "
      "WHERE s.id=? AND s.is_deleted=0",
      {body.stock_id});
  if (!row) return ctx.fail(500, "出库失败");
  if (!*row) return ctx.fail(404, "库存批次不存在");
  const db::Row& r = **row;
  const Batch batch{asInt64(r["id"]), asInt64(r["qty"]), asString(r["batch_no"]), asInt64(r["sku_id"]),
                    asString(r["sku_name"])};
  // Answers the plain case without opening a transaction. The quantity may still change before the
  // update, which therefore tests it again.
  if (batch.qty < body.qty) return ctx.fail(400, shortOf(batch.qty));
  const std::string reason = trim(body.reason);
  const std::string who = operatorName(ctx);

  const std::string now = db::Now();
  auto done = inTransaction("出库失败", [&](db::Tx& tx) -> Step<void> {
    if (auto taken = takeFromBatch(tx, batch, body.qty, now); !taken) return taken;
    // Issues are written as negative quantities and receipts as positive ones: an issue of 5 is
    // stored as -5.
    if (!tx.Exec("INSERT INTO stock_flow(sku_id,type,qty,batch_no,task_id,operator,remark,created_at,updated_at) "
                 "VALUES(?,'出库',?,?,0,?,?,?,?)",
                 {batch.skuId, -static_cast<int64_t>(body.qty), batch.batchNo, who, reason, now, now})) {
      return refuse(500, "记录库存流水失败");
    }
    return {};
  });
  if (!done) return ctx.fail(done.error());

  logAction(ctx.req, kModule, "出库", batch.skuName, "", pieces("出库", body.qty));
  ctx.ok(json{{"message", "出库成功"}});
}

void stockCheck(Context& ctx) {
  stockCheckReq body;
  if (!ctx.bind(body, kBadBody)) return;
  if (body.sku_id < 1 || body.actual_qty < 0) return ctx.fail(400, "请选择商品并填写正确的实盘数量");
  auto sku = db::QueryOne("SELECT name,price_deliver FROM sku WHERE id=? AND is_deleted=0", {body.sku_id});
  if (!sku) return ctx.fail(500, "盘点失败");
  if (!*sku) return ctx.fail(400, "商品不存在");
  const std::string reason = trim(body.reason);
  const std::string who = operatorName(ctx);
  // Widened so that the difference is worked out in 64 bits.
  const int64_t actual = body.actual_qty;

  const std::string now = db::Now();
  auto counted = inTransaction("盘点失败", [&](db::Tx& tx) -> Step<CountResult> {
    // Numbered inside the transaction: simultaneous counts never share a number.
    const std::string checkNo = genNoTx(tx, "PD", "inventory_check", "check_no");
    // Read in the same transaction as the correction it leads to. A SKU without batches sums to 0,
    // so a count of 8 books a surplus of 8.
    auto book = orFail(tx.QueryInt("SELECT COALESCE(SUM(qty),0) FROM stock WHERE sku_id=? AND is_deleted=0",
                                   {body.sku_id}),
                       500, "盘点失败");
    if (!book) return std::unexpected(book.error());
    // A book figure of 40 and a count of 37 give -3, and applyStockOut is then handed 3.
    const CountResult result{*book, actual - *book};
    if (result.diff > 0) {
      auto surplus =
          bookSurplus(tx, body.sku_id, result.diff, asFloat((**sku)["price_deliver"]), who, reason, now);
      if (!surplus) return std::unexpected(surplus.error());
    } else if (result.diff < 0) {
      auto shortage = domain::applyStockOut(tx, {body.sku_id, -result.diff, "盘亏", 0, who, reason});
      if (!shortage) return std::unexpected(shortage.error());
    }
    // Written for a matching count too: the stock stays as it is, but the record shows a
    // difference of 0.
    if (!tx.Exec("INSERT INTO inventory_check(check_no,sku_id,book_qty,actual_qty,diff_qty,reason,operator,status,"
                 "created_at,updated_at) VALUES(?,?,?,?,?,?,?,'已完成',?,?)",
                 {checkNo, body.sku_id, result.book, actual, result.diff, reason, who, now, now})) {
      return refuse(500, "保存盘点记录失败");
    }
    return result;
  });
  if (!counted) return ctx.fail(counted.error());

  logAction(ctx.req, kModule, "盘点", asString((**sku)["name"]),
            format("账面 %lld", static_cast<long long>(counted->book)),
            format("实盘 %lld，差异 %lld", static_cast<long long>(actual), static_cast<long long>(counted->diff)));
  // The difference keeps its sign, so the caller can tell a shortage from a surplus.
  ctx.ok(json{{"message", "盘点完成"}, {"diff", counted->diff}});
}

// Not paged: the newest 200 records are returned, including those whose SKU row no longer exists.
void listStockChecks(Context& ctx) {
  answerRows(ctx,
             "SELECT c.*,k.name AS sku_name,k.sku_no FROM inventory_check c LEFT JOIN sku k ON k.id=c.sku_id "
             "WHERE c.is_deleted=0 ORDER BY c.id DESC LIMIT 200",
             {}, "查询盘点记录失败");
}

}  // namespace tv
