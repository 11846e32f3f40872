// Delivery lines and stores: the geography that orders, waves, punctuality and freight build on.
#include "server/crud.h"
#include "server/handlers/handlers.h"

namespace tv {
namespace {

// Type argument for the create and update of a line. The handlers below call none of its members
// themselves but hand the type to crud::createRecord and crud::updateRecord, so member names and
// signatures must keep fitting those templates.
struct lineReq {
  std::string line_no;
  std::string name;
  std::string area_type;
  double mileage = 0;
  int64_t sequence = 0;
  std::string status;

  // The visitor may be anything callable with a name and a reference, provided each call returns
  // something callable again, because the pairs are chained.
  template <typename V>
  void fields(V& v) {
    v("line_no", line_no)("name", name)("area_type", area_type)("mileage", mileage)("sequence", sequence)("status",
                                                                                                          status);
  }
  void normalize() {
    // Trimming has to come before validate: a name made only of blanks becomes empty here and is
    // then refused there.
    line_no = trim(line_no);
    name = trim(name);
    crud::orDefault(area_type, "城区");
    crud::orDefault(status, "正常");
  }
  // An empty result means the body is accepted; other text is the refusal message.
  std::string validate() const { return name.empty() || line_no.empty() ? "请填写线路编号和名称" : ""; }
  std::string logTarget() const { return name; }
  std::string logAfter() const { return line_no; }
};

// "HH:MM" from 00:00 to 23:59, as arrival punctuality reads a receiving window bound.
bool isTimeOfDay(std::string_view text) {
  // Indexes text without a bounds check, so the condition below tests the size first and relies on
  // || stopping there.
  auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  if (text.size() != 5 || text[2] != ':' || !digit(0) || !digit(1) || !digit(3) || !digit(4)) return false;
  // Two digits could reach 99, so the hour is computed and capped at 23, while the tens digit
  // alone settles the minutes: "23:59" passes, "24:00" fails on 24, and "08:60" fails on the 6.
  return (text[0] - '0') * 10 + (text[1] - '0') <= 23 && text[3] <= '5';
}

struct storeReq {
  std::string store_no;
  std::string name;
  std::string type;
  // Stays 0 when the body leaves it out, which validate treats as no line chosen.
  int64_t line_id = 0;
  std::string window_start;
  std::string window_end;
  std::string cold_equipment;
  int64_t avg_qty = 0;
  std::string contact;
  std::string phone;
  std::string address;
  std::string status;
  std::string remark;

  template <typename V>
  void fields(V& v) {
    v("store_no", store_no)("name", name)("type", type)("line_id", line_id)("window_start", window_start)(
        "window_end", window_end)("cold_equipment", cold_equipment)("avg_qty", avg_qty)("contact", contact)(
        "phone", phone)("address", address)("status", status)("remark", remark);
  }
  void normalize() {
    store_no = trim(store_no);
    name = trim(name);
    crud::orDefault(type, "直营");
    // Both bounds are trimmed before orDefault sees them, so a bound made only of blanks reaches
    // it as an empty string.
    window_start = trim(window_start);
    window_end = trim(window_end);
    crud::orDefault(window_start, "08:00");
    crud::orDefault(window_end, "10:00");
    crud::orDefault(status, "正常");
  }
  // The first failing check decides the message. Only the form of the window bounds is tested, so
  // 22:00 to 02:00 is accepted.
  std::string validate() const {
    if (name.empty()) return "请填写门店名称";
    if (line_id <= 0) return "请选择所属线路";
    // A start after the end is a window over midnight, for night deliveries.
    if (!isTimeOfDay(window_start) || !isTimeOfDay(window_end)) return "收货时段格式不正确";
    return {};
  }
  // Only creation draws a number; an edit writes a blank number as it came.
  void prepareInsert(db::Tx& tx) {
    // A number the client sent is kept. Since normalize trims it, one made only of blanks also
    // counts as empty here.
    if (store_no.empty()) store_no = genNoTx(tx, "MD", "store", "store_no");
  }
  std::string logTarget() const { return name; }
  std::string logAfter() const { return store_no; }
};

// The four texts are given by position and are all plain strings, so two swapped ones would still
// compile.
const crud::Register kLines{"line", "线路档案", "保存失败，线路编号可能已存在", "线路不存在"};
const crud::Register kStores{"store", "门店管理", "保存失败，门店编号可能已存在", "门店不存在"};

// Ends in WHERE, so a caller must append at least one condition. The deletion test on the line
// belongs in the ON clause: a store whose line is deleted then stays in the result with a null
// line_name, whereas in WHERE it would vanish.
constexpr std::string_view kStoreSelect =
    "SELECT s.*, l.name AS line_name FROM store s LEFT JOIN line l ON l.id=s.line_id AND l.is_deleted=0 WHERE ";

}  // namespace

// The count is a subquery, so a line without stores is still listed, with 0. Lines sharing a
// sequence are ordered by id, which keeps the order stable.
void listLines(Context& ctx) {
  answerRows(ctx,
                   "SELECT l.*, (SELECT COUNT(1) FROM store s WHERE s.line_id=l.id AND s.is_deleted=0) AS store_count "
                   "FROM line l WHERE l.is_deleted=0 ORDER BY l.sequence, l.id",
                   {}, "查询线路失败");
}

void createLine(Context& ctx) {
  // Only success is answered here; when createRecord yields nothing, this handler adds no answer
  // of its own.
  if (crud::createRecord<lineReq>(ctx, kLines)) crud::answerSaved(ctx);
}

void updateLine(Context& ctx) {
  if (crud::updateRecord<lineReq>(ctx, kLines)) crud::answerSaved(ctx);
}

// The store check and the deletion share one transaction, so no store can join
// the line between them.
void deleteLine(Context& ctx) {
  const int64_t id = ctx.paramId("id");
  auto deleted = inTransaction("删除失败", [&](db::Tx& tx) -> Step<void> {
    auto liveStores = tx.QueryInt("SELECT COUNT(1) FROM store WHERE line_id=? AND is_deleted=0", {id});
    // The read result is tested before its value, so a failed count refuses the deletion instead
    // of passing for zero stores.
    if (!liveStores) return refuse(500, "删除失败");
    if (*liveStores > 0) return refuse(400, "该线路下仍有门店，无法删除");
    if (!tx.Exec(crud::softDeleteSql("line"), {db::Now(), id})) return refuse(500, "删除失败");
    return {};
  });
  if (!deleted) return ctx.fail(deleted.error());
  // Logged after the transaction has succeeded, so a refused deletion leaves no entry.
  logAction(ctx.req, kLines.module, "删除", ctx.param("id"), "", "已删除");
  crud::answerDeleted(ctx);
}

void listStores(Context& ctx) {
  // Hands over before any filter is built; exportStores reads the query for itself.
  if (ctx.query("export") == "1") return exportStores(ctx);
  Conditions where;
  where.add("s.is_deleted=0");
  if (std::string kw = trim(ctx.query("keyword")); !kw.empty()) where.like({"s.name", "s.store_no", "s.contact"}, kw);
  // A line_id of "0" means no filter, just like an empty one.
  if (std::string line = ctx.query("line_id"); !line.empty() && line != "0") where.add("s.line_id=?", {line});
  if (std::string status = ctx.query("status"); !status.empty()) where.add("s.status=?", {status});
  // The scope joins the same conditions that feed both the count and the page, so the total
  // matches the rows a caller may see.
  applyScope(ctx.req, where, "s.line_id", "s.id");
  answerPage(ctx, "SELECT COUNT(1) FROM store s WHERE ", kStoreSelect, "s.id", where, "查询门店失败");
}

// A store outside the caller's scope is answered like a missing one.
void getStore(Context& ctx) {
  Conditions where;
  where.add("s.id=? AND s.is_deleted=0", {ctx.paramId("id")});
  applyScope(ctx.req, where, "s.line_id", "s.id");
  auto row = db::QueryOne(std::string(kStoreSelect) + where.sql(), where.args());
  // The result has two levels: the outer one is empty when the read failed, the inner one when no
  // row matched. They must be tested in this order before the double dereference.
  if (!row) return ctx.fail(500, "查询门店失败");
  if (!*row) return ctx.fail(404, "门店不存在");
  ctx.ok(**row);
}

void createStore(Context& ctx) {
  if (auto id = crud::createRecord<storeReq>(ctx, kStores)) ctx.ok(json{{"id", *id}});
}

void updateStore(Context& ctx) {
  if (crud::updateRecord<storeReq>(ctx, kStores)) ctx.ok(json{{"id", ctx.param("id")}});
}

// Nothing blocks deleting a store: its orders, users, crates and freight keep pointing at it.
void deleteStore(Context& ctx) {
  const int64_t id = ctx.paramId("id");
  constexpr std::string_view kFailed = "删除失败，请稍后重试";
  auto name = inTransaction(kFailed, [&](db::Tx& tx) -> Step<std::string> {
    // Read before the deletion, in the same transaction: it tells a missing store from a failed
    // statement and supplies the name for the log entry.
    auto row = tx.QueryOne("SELECT name FROM store WHERE id=? AND is_deleted=0", {id});
    if (!row) return refuse(500, kFailed);
    if (!*row) return refuse(404, "门店不存在");
    if (!tx.Exec(crud::softDeleteSql("store"), {db::Now(), id})) return refuse(500, kFailed);
    return asString((**row)["name"]);
  });
  if (!name) return ctx.fail(name.error());
  logAction(ctx.req, kStores.module, "删除", *name, *name, "已删除");
  ctx.ok(json{{"id", ctx.param("id")}});
}

void exportStores(Context& ctx) {
  Conditions where;
  where.add("s.is_deleted=0");
  if (std::string kw = trim(ctx.query("keyword")); !kw.empty()) where.like({"s.name", "s.store_no"}, kw);
  applyScope(ctx.req, where, "s.line_id", "s.id");
  using C = ExportColumn;
  // Each key must match a column of the select; line_name comes from the join in kStoreSelect.
  exportRows(ctx, "门店档案",
                   {{"门店编号", "store_no"},
                    {"门店名称", "name"},
                    {"类型", "type"},
                    {"线路", "line_name"},
                    {"收货开始", "window_start"},
                    {"收货结束", "window_end"},
                    {"日均要货", "avg_qty", C::Integer},
                    {"联系人", "contact"},
                    {"电话", "phone"},
                    {"状态", "status"}},
                   std::string(kStoreSelect) + where.sql() + " ORDER BY s.id", where.args(), "导出失败");
}

}  // namespace tv
