// Store orders: entry with the daily cut-off, editing, review, deletion, list and export.
#include <algorithm>
#include <climits>
#include <ctime>
#include <expected>

#include "server/export.h"
#include "server/handlers/handlers.h"
#include "server/helpers.h"

namespace tv {
namespace {

constexpr std::string_view kModule = "门店要货";
// Status of a new order and the one from which it can be edited or reviewed; reviewOrder moves it
// on to approved or rejected.
constexpr std::string_view kPending = "待审核";
constexpr std::string_view kNotFound = "要货单不存在";

struct orderItemReq {
  // Both fields stay 0 when left out, and priceItems refuses values below 1.
  int64_t sku_id = 0;
  int64_t qty = 0;
  void fields(Binder& b) { b("sku_id", sku_id)("qty", qty); }
};

struct orderReq {
  // Read when an order is created. An edit ignores it, so an order keeps its store.
  int64_t store_id = 0;
  std::string order_date;
  std::string remark;
  std::vector<orderItemReq> items;
  void fields(Binder& b) { b("store_id", store_id)("order_date", order_date)("remark", remark)("items", items); }
};

struct reviewReq {
  // Either "approve" or "reject", compared exactly; other text is refused.
  std::string action;
  std::string remark;
  void fields(Binder& b) { b("action", action)("remark", remark); }
};

// ---- order date and the daily cut-off ----

struct OrderDate {
  std::string date;
  // True only when the cut-off moved the order from today to tomorrow. It is stored as late_submit
  // and returned to the client on creation.
  bool late = false;
};

// A clock part of the cut-off setting; anything that is not an integer counts as 0.
int clockPart(std::string_view text) {
  int64_t v = 0;
  // The range test keeps the cast to int from cutting off a larger number; such a value counts as
  // 0 too.
  return parseInt64(text, v) && v >= INT_MIN && v <= INT_MAX ? static_cast<int>(v) : 0;
}

// "HH:MM" → hour and minute; empty means 16:00, and so does any other number of parts.
std::pair<int, int> cutoffClock(std::string_view setting) {
  // Exactly one colon is required, so "1600" and "16:00:00" both fall back to 16:00, while "17:30"
  // gives 17 and 30.
  if (std::count(setting.begin(), setting.end(), ':') != 1) return {16, 0};
  const size_t colon = setting.find(':');
  return {clockPart(setting.substr(0, colon)), clockPart(setting.substr(colon + 1))};
}

// std::tm counts years from 1900 and months from 0, hence the additions: tm_year 100, tm_mon 0 and
// tm_mday 9 give 2000-01-09. The zero padding matters because resolveOrderDate compares these
// texts.
std::string dateText(const std::tm& t) {
  return format("%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

// The delivery date an order is stored for. `cutoffSetting` is the order_cutoff
// setting as read for this request; the error is the refusal message.
std::expected<OrderDate, std::string> resolveOrderDate(std::string_view requested, std::string_view cutoffSetting) {
  using std::chrono::system_clock;
  const std::string wanted = trim(requested);
  const auto [hour, minute] = cutoffClock(cutoffSetting);

  // One reading of the clock serves the whole function, so today, tomorrow and the cut-off cannot
  // fall on different sides of midnight.
  const system_clock::time_point now = db::CurrentTime();
  const std::time_t nowSecs = system_clock::to_time_t(now);
  std::tm local{};
  // The _r form fills the caller's own struct, so requests on several threads do not share a
  // buffer.
  localtime_r(&nowSecs, &local);

  // mktime normalises: hour 24 is the midnight ending today, minute 60 the next hour.
  std::tm cut = local;
  cut.tm_hour = hour;
  cut.tm_min = minute;
  cut.tm_sec = 0;
  // A negative value lets mktime work out whether daylight saving applies at the cut-off, instead
  // of carrying over the flag of the current moment.
  cut.tm_isdst = -1;
  const std::time_t cutoff = std::mktime(&cut);
  // Being exactly on the cut-off is still on time. With 16:00, the instant 16:00:00 passes, but
  // half a second later the whole seconds are still equal and the second test, on the finer clock,
  // makes the order late.
  const bool late = nowSecs > cutoff || (nowSecs == cutoff && now > system_clock::from_time_t(nowSecs));

  std::tm next = local;
  // May run past the end of the month: day 32 of a 31-day month becomes day 1 of the next once
  // mktime has normalised it.
  next.tm_mday += 1;
  next.tm_hour = 12;  // midday keeps a daylight-saving shift from changing the day
  next.tm_isdst = -1;
  // Called for its effect on next, which it rewrites as a valid date; the returned time is not
  // needed.
  std::mktime(&next);
  const std::string today = dateText(local);
  const std::string tomorrow = dateText(next);

  if (wanted.empty()) return late ? OrderDate{tomorrow, true} : OrderDate{today, false};
  // Must precede the comparisons below: text order equals date order only when both sides are
  // written as YYYY-MM-DD.
  if (!db::IsDate(wanted)) return std::unexpected("要货日期格式不正确");
  if (wanted < today) return std::unexpected("要货日期不能早于今天");
  // With a 16:00 cut-off, an order for today sent at 17:00 moves to tomorrow and is marked late;
  // one sent at the same moment for tomorrow keeps its date and is not late.
  if (wanted == today && late) return OrderDate{tomorrow, true};
  return OrderDate{wanted, false};
}

// ---- pricing ----

struct WorkingLine {
  int64_t skuId;
  int64_t qty;
  double price;
  std::string layer;
};

// Result of priceItems, ready for the header and the lines. Every piece is counted in exactly one
// of coldQty and normalQty, so the two add up to totalQty.
struct PricedOrder {
  std::vector<WorkingLine> lines;
  int64_t totalQty = 0;
  int64_t coldQty = 0;
  int64_t normalQty = 0;
  double sum = 0;  // unrounded: the header amount is rounded once, from this
};

// Refusal texts supplied by the caller, since creating and editing word them differently.
struct ItemMessages {
  std::string_view invalidItem;  // sku_id or qty below 1
  std::string_view unknownSku;   // no such SKU on sale
  std::string_view readFailed;
};

// Reads each item's SKU afresh and adds its line, in request order; the first bad item ends it.
Step<PricedOrder> priceItems(db::Tx& tx, const std::vector<orderItemReq>& items,
                                               const ItemMessages& msg) {
  PricedOrder out;
  for (const orderItemReq& item : items) {
    // A total that no longer fits in 64 bits cannot be a real quantity.
    int64_t total = 0;
    // The builtin puts the sum in total and returns true on overflow. The running total changes
    // only after the SKU has been accepted. The cold and normal counts need no check of their own,
    // as neither can exceed the total.
    if (item.sku_id < 1 || item.qty < 1 || __builtin_add_overflow(out.totalQty, item.qty, &total)) {
      return refuse(400, msg.invalidItem);
    }
    auto sku = tx.QueryOne("SELECT price_deliver,temp_layer FROM sku WHERE id=? AND is_deleted=0 AND status='在售'",
                           {item.sku_id});
    if (!sku) return refuse(500, msg.readFailed);
    if (!*sku) return refuse(400, msg.unknownSku);
    // Price and temperature layer come from the SKU row, not from the client, and are copied into
    // the line, so a later change to the SKU leaves the order as it was.
    WorkingLine line{item.sku_id, item.qty, asFloat((**sku)["price_deliver"]), asString((**sku)["temp_layer"])};
    out.totalQty = total;
    // Three pieces at 2.50 and two at 1.20 add 7.50 and 2.40, giving 9.90. As the lines are
    // rounded singly on insertion, their amounts may not add up exactly to the header amount.
    out.sum += static_cast<double>(line.qty) * line.price;
    (line.layer == "常温" ? out.normalQty : out.coldQty) += line.qty;
    out.lines.push_back(std::move(line));
  }
  return out;
}

// Writes the lines under an existing header and stops at the first failure. It does not commit;
// the caller must return without committing on an error, so that no partial order is kept.
Step<void> insertLines(db::Tx& tx, int64_t orderId, const PricedOrder& order, const std::string& now,
                       std::string_view failMessage) {
  for (const WorkingLine& line : order.lines) {
    auto r = tx.Exec(
        "INSERT INTO order_d(order_id,sku_id,qty,price,amount,temp_layer,created_at,updated_at) "
        "VALUES(?,?,?,?,?,?,?,?)",
        {orderId, line.skuId, line.qty, line.price, roundMoney(static_cast<double>(line.qty) * line.price),
         line.layer, now, now});
    if (!r) return refuse(500, failMessage);
  }
  return {};
}

// Soft-deletes the live lines of an order.
bool dropLines(db::Tx& tx, int64_t orderId, const std::string& now) {
  // Success means the statement ran; an order with no live lines also gives true.
  return tx.Exec("UPDATE order_d SET is_deleted=1,updated_at=? WHERE order_id=? AND is_deleted=0", {now, orderId})
      .has_value();
}

std::string piecesText(int64_t totalQty) { return format("共 %lld 件", static_cast<long long>(totalQty)); }

// ---- one order within the caller's data scope ----

constexpr std::string_view kOrderSelect =
    "SELECT o.*,s.name AS store_name,s.store_no,s.line_id,s.window_start,s.window_end,l.name AS line_name "
    "FROM order_h o LEFT JOIN store s ON s.id=o.store_id LEFT JOIN line l ON l.id=s.line_id WHERE ";

// The conditions use the aliases o and s, so they fit only a statement that joins the store, as
// kOrderSelect does. Putting the scope in the query makes an order outside it look missing.
Conditions oneOrder(const Request& req, int64_t id) {
  Conditions where;
  where.add("o.id=?", {id}).add("o.is_deleted=0");
  applyScope(req, where, "s.line_id", "o.store_id");
  return where;
}

// The order inside the caller's transaction, so its status test holds until the write commits.
std::optional<db::Row> findOrder(db::Tx& tx, const Request& req, int64_t id) {
  Conditions where = oneOrder(req, id);
  auto row = tx.QueryOne(std::string(kOrderSelect) + where.sql(), where.args());
  // A failed read and a missing order both become nullopt, which the callers answer with 404.
  return row ? *row : std::nullopt;
}

// ---- list filters shared by the list and the export ----

void addIdFilter(Conditions& where, std::string_view column, const std::string& value) {
  // The column goes into the SQL as text and must therefore be a constant from the code; the value
  // is bound as an argument. Empty and "0" both mean no filter.
  if (!value.empty() && value != "0") where.add(std::string(column) + "=?", {value});
}

// The list passes true and the export false, so the export leaves out the keyword and store
// filters but keeps status, date, line and scope. A statement using this must provide the aliases
// o and s.
Conditions listConditions(const Context& ctx, bool withKeywordAndStore) {
  Conditions where;
  where.add("o.is_deleted=0");
  if (withKeywordAndStore) {
    if (std::string kw = trim(ctx.query("keyword")); !kw.empty()) where.like({"o.order_no", "s.name"}, kw);
  }
  if (std::string status = ctx.query("status"); !status.empty()) where.add("o.status=?", {status});
  if (std::string date = ctx.query("order_date"); !date.empty()) where.add("o.order_date=?", {date});
  addIdFilter(where, "s.line_id", ctx.query("line_id"));
  if (withKeywordAndStore) addIdFilter(where, "o.store_id", ctx.query("store_id"));
  applyScope(ctx.req, where, "s.line_id", "o.store_id");
  return where;
}

}  // namespace

// Validates the body, then checks the store, settles the date, prices the items and writes header
// and lines in one transaction. Each early return after Begin leaves that transaction uncommitted.
void createOrder(Context& ctx) {
  orderReq body;
  if (!ctx.bind(body, kBadBody)) return;
  body.remark = trim(body.remark);
  if (body.store_id < 1) return ctx.fail(400, "请选择要货门店");
  if (body.items.empty()) return ctx.fail(400, "请至少添加一条要货明细");
  // A store's own account always orders for its own store.
  const User* user = ctx.user();
  // An account of store 7 that sends store_id 9 orders for 7. The body's store_id must still be at
  // least 1, as it was checked above.
  const int64_t storeId = user && user->roleCode == "store" && user->storeId > 0 ? user->storeId : body.store_id;
  const std::string cutoff = getCfg("order_cutoff");

  auto tx = db::Begin();
  if (!tx) return ctx.fail(500, "保存要货单失败");
  auto store = tx->QueryOne("SELECT status FROM store WHERE id=? AND is_deleted=0", {storeId});
  if (!store) return ctx.fail(500, "保存要货单失败");
  if (!*store) return ctx.fail(400, "门店不存在");
  if (asString((**store)["status"]) != "正常") return ctx.fail(400, "该门店当前为停业状态，无法提交要货");
  auto date = resolveOrderDate(body.order_date, cutoff);
  if (!date) return ctx.fail(400, date.error());
  auto priced = priceItems(*tx, body.items, {"要货明细中的商品和数量必须有效", "存在无效或已下架的商品", "保存要货单失败"});
  if (!priced) return ctx.fail(priced.error());

  // Numbered inside the saving transaction: simultaneous submissions never share a number.
  const std::string now = db::Now();
  const std::string orderNo = genNoTx(*tx, "MD", "order_h", "order_no");
  auto header = tx->Exec(
      "INSERT INTO order_h(order_no,store_id,order_date,total_qty,amount,cold_qty,normal_qty,status,"
      "submitted_at,created_at,updated_at,late_submit,remark) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)",
      {orderNo, storeId, date->date, priced->totalQty, roundMoney(priced->sum), priced->coldQty, priced->normalQty,
       kPending, now, now, now, date->late ? 1 : 0, body.remark});
  if (!header) return ctx.fail(500, "保存要货单失败");
  // The lines refer to the header by this id, so the header has to be inserted first.
  const int64_t orderId = header->lastInsertId;
  if (auto lines = insertLines(*tx, orderId, *priced, now, "保存要货明细失败"); !lines) return ctx.fail(lines.error());
  if (!tx->Commit()) return ctx.fail(500, "保存要货单失败");

  logAction(ctx.req, kModule, "提交", orderNo, "", piecesText(priced->totalQty));
  // Returns the date actually stored, which can differ from the requested one after the cut-off.
  ctx.ok(json{{"id", orderId}, {"order_no", orderNo}, {"order_date", date->date}, {"late", date->late}});
}

void getOrder(Context& ctx) {
  Conditions where = oneOrder(ctx.req, ctx.paramId("id"));
  auto header = db::QueryOne(std::string(kOrderSelect) + where.sql(), where.args());
  if (!header || !*header) return ctx.fail(404, kNotFound);
  // Quantity, price and amount are those saved with the order, while name, number, unit and
  // temperature layer come from the SKU as it stands now. The join does not test the SKU's
  // deletion flag, so lines of a deleted SKU keep their details.
  auto items = db::QueryMaps(
      "SELECT d.id,d.order_id,d.sku_id,d.qty,d.price,d.amount,d.created_at,d.updated_at,d.is_deleted,"
      "k.name AS sku_name,k.sku_no,k.unit,k.temp_layer "
      "FROM order_d d LEFT JOIN sku k ON k.id=d.sku_id WHERE d.order_id=? AND d.is_deleted=0 ORDER BY d.id",
      {(**header)["id"].get<int64_t>()});
  ctx.ok(json{{"header", std::move(**header)}, {"items", items ? std::move(*items) : json::array()}});
}

void updateOrder(Context& ctx) {
  const std::string cutoff = getCfg("order_cutoff");
  auto tx = db::Begin();
  if (!tx) return ctx.fail(500, "保存失败");
  auto order = findOrder(*tx, ctx.req, ctx.paramId("id"));
  if (!order) return ctx.fail(404, kNotFound);
  // Tested before the body is read, so an order that can no longer be edited is refused whatever
  // was sent.
  if (asString((*order)["status"]) != kPending) return ctx.fail(400, "只有待审核的要货单可以编辑");
  orderReq body;
  if (!ctx.bind(body, kBadBody)) return;
  if (body.items.empty()) return ctx.fail(400, "请至少添加一条要货明细");
  // The cut-off applies to edits as well: saving for today after it moves the order to tomorrow
  // and sets late_submit anew.
  auto date = resolveOrderDate(body.order_date, cutoff);
  if (!date) return ctx.fail(400, date.error());
  constexpr std::string_view kBadItem = "要货明细存在无效商品或数量";
  auto priced = priceItems(*tx, body.items, {kBadItem, kBadItem, "保存失败"});
  if (!priced) return ctx.fail(priced.error());

  const int64_t orderId = (*order)["id"].get<int64_t>();
  const std::string now = db::Now();
  auto header = tx->Exec(
      "UPDATE order_h SET order_date=?,total_qty=?,amount=?,cold_qty=?,normal_qty=?,late_submit=?,"
      "remark=?,updated_at=? WHERE id=?",
      {date->date, priced->totalQty, roundMoney(priced->sum), priced->coldQty, priced->normalQty,
       date->late ? 1 : 0, trim(body.remark), now, orderId});
  if (!header) return ctx.fail(500, "保存失败");
  // Must run before insertLines: it flags the order's live lines without distinction, so run
  // afterwards it would delete the new ones too.
  if (!dropLines(*tx, orderId, now)) return ctx.fail(500, "保存失败");
  if (auto lines = insertLines(*tx, orderId, *priced, now, "保存失败"); !lines) return ctx.fail(lines.error());
  if (!tx->Commit()) return ctx.fail(500, "保存失败");

  logAction(ctx.req, kModule, "编辑", asString((*order)["order_no"]), "", piecesText(priced->totalQty));
  ctx.ok(json{{"message", "已保存"}});
}

void deleteOrder(Context& ctx) {
  auto tx = db::Begin();
  if (!tx) return ctx.fail(500, "删除失败");
  auto order = findOrder(*tx, ctx.req, ctx.paramId("id"));
  if (!order) return ctx.fail(404, kNotFound);
  // Kept from before the deletion, for the test below and as the old value in the log entry.
  const std::string status = asString((*order)["status"]);
  if (status != kPending && status != "已驳回") return ctx.fail(400, "已审核或已转波次的要货单不能删除");

  const int64_t orderId = (*order)["id"].get<int64_t>();
  const std::string now = db::Now();
  if (!tx->Exec("UPDATE order_h SET is_deleted=1,updated_at=? WHERE id=?", {now, orderId})) {
    return ctx.fail(500, "删除失败");
  }
  // The lines are flagged together with the header, so no live line is left under a deleted order.
  if (!dropLines(*tx, orderId, now)) return ctx.fail(500, "删除失败");
  if (!tx->Commit()) return ctx.fail(500, "删除失败");

  logAction(ctx.req, kModule, "删除", asString((*order)["order_no"]), status, "已删除");
  ctx.ok(json{{"message", "已删除"}});
}

void reviewOrder(Context& ctx) {
  auto tx = db::Begin();
  if (!tx) return ctx.fail(500, "审核失败");
  auto order = findOrder(*tx, ctx.req, ctx.paramId("id"));
  if (!order) return ctx.fail(404, kNotFound);
  if (asString((*order)["status"]) != kPending) return ctx.fail(400, "该要货单不是待审核状态");
  reviewReq body;
  if (!ctx.bind(body, kBadBody)) return;
  std::string_view next;
  if (body.action == "reject") next = "已驳回";
  else if (body.action == "approve") next = "已审核";
  else return ctx.fail(400, "审核操作不正确");
  std::string remark = trim(body.remark);
  // A blank review remark keeps the remark already on the order; any other text replaces it.
  if (remark.empty()) remark = asString((*order)["remark"]);

  const std::string now = db::Now();
  const std::string reviewer = ctx.user() ? ctx.user()->realName : std::string();
  if (!tx->Exec("UPDATE order_h SET status=?,reviewed_by=?,reviewed_at=?,remark=?,updated_at=? WHERE id=?",
                {next, reviewer, now, remark, now, (*order)["id"].get<int64_t>()})) {
    return ctx.fail(500, "审核失败");
  }
  if (!tx->Commit()) return ctx.fail(500, "审核失败");

  // The new status serves both as the name of the action and as the value after it.
  logAction(ctx.req, kModule, next, asString((*order)["order_no"]), kPending, next);
  ctx.ok(json{{"message", "审核完成"}});
}

void listOrders(Context& ctx) {
  // The count leaves out the join to line because listConditions touches only o and s. A filter on
  // l would need that join added here as well.
  answerPage(ctx, "SELECT COUNT(1) FROM order_h o LEFT JOIN store s ON s.id=o.store_id WHERE ",
             "SELECT o.*,s.name AS store_name,s.store_no,s.line_id,l.name AS line_name "
             "FROM order_h o LEFT JOIN store s ON s.id=o.store_id LEFT JOIN line l ON l.id=s.line_id WHERE ",
             "o.id DESC", listConditions(ctx, true), "查询要货单失败");
}

void exportOrders(Context& ctx) {
  using C = ExportColumn;
  static const std::vector<ExportColumn> kColumns = {
      {"要货单号", "order_no"},         {"要货日期", "order_date"},        {"门店编号", "store_no"},
      {"门店", "store_name"},           {"线路", "line_name"},             {"总件数", "total_qty", C::Integer},
      {"冷链件数", "cold_qty", C::Integer}, {"常温件数", "normal_qty", C::Integer}, {"金额", "amount", C::Money},
      {"状态", "status"},               {"超时补交", "late_text"},         {"提交时间", "submitted_at"},
      {"审核人", "reviewed_by"},        {"备注", "remark"},
  };
  // The second argument drops the keyword and store filters, even if the request carries them.
  Conditions where = listConditions(ctx, false);
  // late_text exists only in this statement: it turns the stored flag into a readable yes or no
  // for the column of that key.
  exportRows(ctx, "门店要货单", kColumns,
             "SELECT o.*,s.store_no,s.name AS store_name,l.name AS line_name,"
             "CASE WHEN o.late_submit=1 THEN '是' ELSE '否' END AS late_text "
             "FROM order_h o LEFT JOIN store s ON s.id=o.store_id LEFT JOIN line l ON l.id=s.line_id WHERE " +
                 where.sql() + " ORDER BY o.id DESC",
             where.args(), "导出失败");
}

}  // namespace tv
