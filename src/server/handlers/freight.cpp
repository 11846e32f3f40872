// Freight settlement: the monthly charge per store from its sign-offs, reconciliation and payments.
#include <algorithm>
#include <cmath>
#include <map>

#include "server/export.h"
#include "server/handlers/handlers.h"
#include "server/helpers.h"

namespace tv {
namespace {

constexpr std::string_view kModule = "运费结算";
constexpr std::string_view kNotFound = "运费记录不存在";
constexpr std::string_view kPaid = "已回款";
constexpr std::string_view kDisputed = "差异待处理";
constexpr std::string_view kGenerateFailed = "生成运费失败";
constexpr std::string_view kPaymentFailed = "回款登记失败";
constexpr std::string_view kPaidLocked = "该笔运费已回款，不能修改对账状态";
// A payment amount beyond this cannot be a real transfer; it is refused like an unreadable body.
constexpr double kLargestAmount = 1e10;

struct generateReq {
  std::string period;
  void fields(Binder& b) { b("period", period); }
};

struct reconcileReq {
  std::string result;
  std::string remark;
  void fields(Binder& b) { b("result", result)("remark", remark); }
};

struct paymentReq {
  double amount = 0;
  std::string method;
  std::string voucher_no;
  void fields(Binder& b) { b("amount", amount)("method", method)("voucher_no", voucher_no); }
};

// ---- generation ----

// What a store received in the period: expected pieces and the coldest class delivered.
struct StoreLoad {
  int64_t qty = 0;
  int coldLevel = 0;  // 0 ambient, 1 chilled, 2 frozen
};

struct Tariff {
  double baseCity, baseCounty, perKm, perPiece, chilledRate, frozenRate;

  static Tariff read() {
    return {cfgFloat("freight_base_city", 80),      cfgFloat("freight_base_county", 160),
            cfgFloat("freight_mileage_fee", 2.4),   cfgFloat("freight_qty_fee", 0.35),
            cfgFloat("cold_surcharge_refrigerated", 0.15), cfgFloat("cold_surcharge_frozen", 0.25)};
  }
};

struct Charges {
  int64_t storeId = 0;
  double base = 0, mileage = 0, qty = 0, cold = 0, toll = 0, total = 0;
};

// The coldest class of one delivery: the store's order lines on the layer of their wave row.
Step<int> coldLevel(db::Tx& tx, int64_t waveId, int64_t storeId) {
  auto level = tx.QueryInt(
      "SELECT COALESCE(MAX(CASE WHEN d.temp_layer='冷冻' THEN 2 WHEN d.temp_layer<>'常温' THEN 1 ELSE 0 END),0) "
      "FROM wave_order w JOIN order_h o ON o.id=w.order_id "
      "JOIN order_d d ON d.order_id=w.order_id AND d.is_deleted=0 AND d.temp_layer=w.temp_layer "
      "WHERE w.wave_id=? AND w.is_deleted=0 AND o.store_id=?",
      {waveId, storeId});
  // The class decides a surcharge: an unread class must not pass as ambient.
  if (!level) return refuse(500, kGenerateFailed);
  return static_cast<int>(*level);
}

// Expected pieces and cold class per store over the sign-offs of the period (a month text).
Step<std::map<int64_t, StoreLoad>> loadsOfPeriod(db::Tx& tx, const std::string& period) {
  auto signs = tx.QueryMaps(
      "SELECT g.store_id,g.qty_plan,k.wave_id FROM sign g JOIN task k ON k.id=g.task_id "
      "WHERE g.is_deleted=0 AND substr(g.sign_at,1,7)=? ORDER BY g.id",
      {period});
  if (!signs) return refuse(500, "读取签收数据失败");
  std::map<int64_t, StoreLoad> loads;
  for (const json& sign : *signs) {
    const int64_t storeId = asInt64(sign["store_id"]);
    StoreLoad& load = loads[storeId];
    if (__builtin_add_overflow(load.qty, asInt64(sign["qty_plan"]), &load.qty)) {
      return refuse(500, kGenerateFailed);
    }
    auto level = coldLevel(tx, asInt64(sign["wave_id"]), storeId);
    if (!level) return std::unexpected(level.error());
    load.coldLevel = std::max(load.coldLevel, *level);
  }
  return loads;
}

// Each part and the total rounded to the cent; the total from the unrounded parts.
Charges chargeStore(int64_t storeId, std::string_view areaType, double mileage, const StoreLoad& load,
                    const Tariff& tariff) {
  const double base = areaType == "县域" ? tariff.baseCounty : tariff.baseCity;
  const double mileageFee = mileage * tariff.perKm;
  const double qtyFee = static_cast<double>(load.qty) * tariff.perPiece;
  const double rate = load.coldLevel == 2 ? tariff.frozenRate : load.coldLevel == 1 ? tariff.chilledRate : 0;
  const double cold = (base + mileageFee) * rate;
  return {storeId,          roundMoney(base), roundMoney(mileageFee), roundMoney(qtyFee), roundMoney(cold), 0,
          roundMoney(base + mileageFee + qtyFee + cold)};
}

bool finite(const Charges& c) {
  return std::isfinite(c.base) && std::isfinite(c.mileage) && std::isfinite(c.qty) && std::isfinite(c.cold) &&
         std::isfinite(c.total);
}

// The charges of every store of the aggregate that still exists, by its line as it is now.
Step<std::vector<Charges>> chargeStores(db::Tx& tx, const std::map<int64_t, StoreLoad>& loads,
                                        const Tariff& tariff) {
  std::vector<Charges> out;
  for (const auto& [storeId, load] : loads) {
    auto store = tx.QueryOne(
        "SELECT l.area_type,l.mileage FROM store s LEFT JOIN line l ON l.id=s.line_id WHERE s.id=?", {storeId});
    if (!store) return refuse(500, kGenerateFailed);
    if (!*store) continue;
    Charges c = chargeStore(storeId, asString((**store)["area_type"]), asFloat((**store)["mileage"]), load, tariff);
    if (!finite(c)) return refuse(500, kGenerateFailed);
    out.push_back(c);
  }
  return out;
}

struct WriteCounts {
  int created = 0;
  int updated = 0;
};

// Updates the store's row of the period, or inserts it; payments and status stay as they are.
Step<WriteCounts> writeCharges(db::Tx& tx, const std::string& period, const std::vector<Charges>& charges,
                               const std::string& now) {
  WriteCounts counts;
  for (const Charges& c : charges) {
    auto existing = tx.QueryOne("SELECT id FROM freight WHERE store_id=? AND period=? AND is_deleted=0 LIMIT 1",
                                {c.storeId, period});
    if (!existing) return refuse(500, kGenerateFailed);
    if (*existing) {
      auto r = tx.Exec(
          "UPDATE freight SET base_fee=?,mileage_fee=?,qty_fee=?,cold_fee=?,toll_fee=?,total=?,updated_at=? "
          "WHERE id=?",
          {c.base, c.mileage, c.qty, c.cold, c.toll, c.total, now, (**existing)["id"].get<int64_t>()});
      if (!r) return refuse(500, "更新运费失败");
      ++counts.updated;
      continue;
    }
    auto r = tx.Exec(
        "INSERT INTO freight(store_id,period,base_fee,mileage_fee,qty_fee,cold_fee,toll_fee,total,paid_amount,"
        "status,created_at,updated_at) VALUES(?,?,?,?,?,?,?,?,0,'待确认',?,?)",
        {c.storeId, period, c.base, c.mileage, c.qty, c.cold, c.toll, c.total, now, now});
    if (!r) return refuse(500, kGenerateFailed);
    ++counts.created;
  }
  return counts;
}

// ---- one row, list and export ----

constexpr std::string_view kFreightSelect =
    "SELECT f.*,s.name AS store_name,s.store_no,l.name AS line_name "
    "FROM freight f LEFT JOIN store s ON s.id=f.store_id LEFT JOIN line l ON l.id=s.line_id WHERE ";

// The row inside the caller's transaction and data scope, so its status holds until the write commits.
Step<db::Row> findFreight(db::Tx& tx, const Request& req, int64_t id, std::string_view failMessage) {
  Conditions where;
  where.add("f.id=?", {id}).add("f.is_deleted=0");
  applyScope(req, where, "s.line_id", "f.store_id");
  auto row = tx.QueryOne(std::string(kFreightSelect) + where.sql(), where.args());
  if (!row) return refuse(500, failMessage);
  if (!*row) return refuse(404, kNotFound);
  return std::move(**row);
}

Conditions listConditions(const Context& ctx, bool withFilters) {
  Conditions where;
  where.add("f.is_deleted=0");
  if (withFilters) {
    if (std::string period = ctx.query("period"); !period.empty()) where.add("f.period=?", {period});
    if (std::string status = ctx.query("status"); !status.empty()) where.add("f.status=?", {status});
    if (std::string store = ctx.query("store_id"); !store.empty() && store != "0") {
      where.add("f.store_id=?", {store});
    }
  }
  applyScope(ctx.req, where, "s.line_id", "f.store_id");
  return where;
}

std::string listSql(const Conditions& where) {
  return std::string(kFreightSelect) + where.sql() + " ORDER BY f.period DESC,f.id DESC";
}

// ---- payment ----

struct PaymentOutcome {
  std::string storeName;
  double paidBefore = 0;
  double amount = 0;
  double paidAfter = 0;
};

// The paid amount after `amount`, capped at the total; and the status it leads to.
std::pair<double, std::string_view> settle(double paidBefore, double total, double amount) {
  const double cumulative = paidBefore + amount;
  if (cumulative >= total) return {roundMoney(total), kPaid};
  return {roundMoney(cumulative), "部分回款"};
}

}  // namespace

void generateFreight(Context& ctx) {
  generateReq body;
  // No body, or one that cannot be read, means the current month.
  if (!Binder::bindBody(ctx.req.body, body)) body.period.clear();
  const std::string period = body.period.empty() ? db::MonthOf(db::Today()) : body.period;

  // The settings are read first; the sign-offs, the stores' lines and the
  // write share one transaction, so a run that read before a new sign-off
  // cannot commit over a later run that counted it.
  const Tariff tariff = Tariff::read();
  const std::string now = db::Now();
  bool nothingSigned = false;
  auto counts = inTransaction(kGenerateFailed, [&](db::Tx& tx) -> Step<WriteCounts> {
    auto loads = loadsOfPeriod(tx, period);
    if (!loads) return std::unexpected(loads.error());
    nothingSigned = loads->empty();
    auto charges = chargeStores(tx, *loads, tariff);
    if (!charges) return std::unexpected(charges.error());
    return writeCharges(tx, period, *charges, now);
  });
  if (!counts) return ctx.fail(counts.error());
  if (nothingSigned) return ctx.ok(json{{"created", 0}, {"message", "该期间没有签收记录，无需生成运费"}});

  const std::string summary = format("新增 %d 条，更新 %d 条", counts->created, counts->updated);
  logAction(ctx.req, kModule, "生成运费", period, "", summary);
  ctx.ok(json{{"created", counts->created},
              {"updated", counts->updated},
              {"message", format("运费生成完成：新增 %d 条，更新 %d 条", counts->created, counts->updated)}});
}

void listFreight(Context& ctx) {
  Conditions where = listConditions(ctx, true);
  auto rows = db::QueryMaps(listSql(where), where.args());
  if (!rows) return ctx.fail(500, "查询运费失败");
  double total = 0, paid = 0;
  for (const json& row : *rows) {
    total += asFloat(row["total"]);
    paid += asFloat(row["paid_amount"]);
  }
  ctx.ok(json{{"list", std::move(*rows)},
              {"total_amount", roundMoney(total)},
              {"paid_amount", roundMoney(paid)},
              {"unpaid_amount", roundMoney(total - paid)}});
}

void exportFreight(Context& ctx) {
  using C = ExportColumn;
  static const std::vector<ExportColumn> kColumns = {
      {"期间", "period"},                 {"门店编号", "store_no"},           {"门店", "store_name"},
      {"线路基价", "base_fee", C::Number}, {"里程费", "mileage_fee", C::Number}, {"件数费", "qty_fee", C::Number},
      {"冷链附加", "cold_fee", C::Number}, {"过路费", "toll_fee", C::Number},  {"合计", "total", C::Number},
      {"已回款", "paid_amount", C::Number}, {"状态", "status"},               {"回款时间", "paid_at"},
  };
  Conditions where = listConditions(ctx, false);
  exportRows(ctx, "运费汇总", kColumns, listSql(where), where.args(), "导出失败，请稍后重试");
}

void reconcileFreight(Context& ctx) {
  reconcileReq body;
  // Without a readable body the row is simply accepted.
  if (!Binder::bindBody(ctx.req.body, body)) body.result.clear();
  const std::string_view next = body.result == "diff" ? kDisputed : "已对账";

  struct Replaced {
    std::string period;
    std::string status;
  };
  auto replaced = inTransaction("对账失败", [&](db::Tx& tx) -> Step<Replaced> {
    auto row = findFreight(tx, ctx.req, ctx.paramId("id"), "对账失败");
    if (!row) return std::unexpected(row.error());
    Replaced out{asString((*row)["period"]), asString((*row)["status"])};
    if (out.status == kPaid) return refuse(400, kPaidLocked);
    // The guard is also the update's own condition: a payment can never be overwritten.
    auto r = tx.Exec("UPDATE freight SET status=?,updated_at=? WHERE id=? AND status<>?",
                     {next, db::Now(), (*row)["id"].get<int64_t>(), kPaid});
    if (!r) return refuse(500, "对账失败");
    if (r->changes == 0) return refuse(400, kPaidLocked);
    return out;
  });
  if (!replaced) return ctx.fail(replaced.error());

  logAction(ctx.req, kModule, "对账", replaced->period, replaced->status, next);
  ctx.ok(json{{"message", "对账状态已更新"}});
}

void registerPayment(Context& ctx) {
  auto outcome = inTransaction(kPaymentFailed, [&](db::Tx& tx) -> Step<PaymentOutcome> {
    // Read inside the transaction: simultaneous payments each start from the amount the other left.
    auto row = findFreight(tx, ctx.req, ctx.paramId("id"), kPaymentFailed);
    if (!row) return std::unexpected(row.error());
    if (asString((*row)["status"]) == kDisputed) {
      return refuse(400, "该笔运费存在差异，请先完成差异复核");
    }
    paymentReq body;
    if (!Binder::bindBody(ctx.req.body, body) || !(std::fabs(body.amount) <= kLargestAmount)) {
      return refuse(400, kBadBody);
    }
    // Below half a cent the payment would be booked as 0.00.
    if (!(body.amount >= 0.005)) return refuse(400, "请填写正确的回款金额");

    PaymentOutcome out{asString((*row)["store_name"]), asFloat((*row)["paid_amount"]), body.amount};
    const auto [paidAfter, status] = settle(out.paidBefore, asFloat((*row)["total"]), body.amount);
    if (!std::isfinite(paidAfter)) return refuse(500, kPaymentFailed);
    out.paidAfter = paidAfter;

    const std::string now = db::Now();
    const int64_t freightId = (*row)["id"].get<int64_t>();
    auto payment = tx.Exec(
        "INSERT INTO payment(freight_id,amount,paid_at,method,voucher_no,created_at,updated_at) "
        "VALUES(?,?,?,?,?,?,?)",
        {freightId, body.amount, now, trim(body.method), trim(body.voucher_no), now, now});
    if (!payment) return refuse(500, kPaymentFailed);
    auto update = tx.Exec("UPDATE freight SET paid_amount=?,status=?,paid_at=?,updated_at=? WHERE id=?",
                          {paidAfter, status, now, now, freightId});
    if (!update || update->changes == 0) return refuse(500, kPaymentFailed);
    return out;
  });
  if (!outcome) return ctx.fail(outcome.error());

  logAction(ctx.req, kModule, "回款登记", outcome->storeName, format("已回款 %.2f", outcome->paidBefore),
            format("本次 %.2f，累计 %.2f", outcome->amount, outcome->paidAfter));
  ctx.ok(json{{"message", "回款登记成功"}});
}

}  // namespace tv
