// Vehicles and drivers: the resources a delivery task is given when a wave is scheduled.
#include "server/crud.h"
#include "server/handlers/handlers.h"

namespace tv {
namespace {

// Serves both creation and edits of a vehicle. The hooks differ between the request types: this
// one has normalize and no prepareInsert, driverReq the reverse, and both go through the same crud
// templates.
struct vehicleReq {
  std::string plate;
  std::string model;
  std::string temp_layer;
  double capacity_kg = 0;
  double volume_m3 = 0;
  std::string own_type;
  std::string purchase_date;
  double mileage = 0;
  std::string next_service;
  std::string status;

  template <typename V>
  void fields(V& v) {
    // Each call hands back something callable, which is what lets the pairs chain. The names are
    // also the column names that the list and export read.
    v("plate", plate)("model", model)("temp_layer", temp_layer)("capacity_kg", capacity_kg)("volume_m3", volume_m3)(
        "own_type", own_type)("purchase_date", purchase_date)("mileage", mileage)("next_service", next_service)(
        "status", status);
  }
  // Fills empty choices with defaults and strips the plate, which validate relies on. The other
  // texts are not trimmed here.
  void normalize() {
    plate = trim(plate);
    crud::orDefault(temp_layer, "常温");
    crud::orDefault(own_type, "自有");
    crud::orDefault(status, "正常");
  }
  // An empty text means valid. The plate is tested without trimming, so a plate of blanks is
  // refused only once normalize has run. Capacity and volume must both be above 0, which also
  // refuses a body that leaves them out.
  std::string validate() const {
    return plate.empty() || capacity_kg <= 0 || volume_m3 <= 0 ? "请填写车牌号、载重和容积" : "";
  }
  std::string logTarget() const { return plate; }
  std::string logAfter() const { return model; }
};

// No normalize: the defaults are creation's only, and edits write empty values empty.
struct driverReq {
  std::string driver_no;
  std::string name;
  std::string phone;
  std::string licence_type;
  std::string licence_expire;
  int64_t line_id = 0;
  double daily_wage = 0;
  std::string status;

  template <typename V>
  void fields(V& v) {
    v("driver_no", driver_no)("name", name)("phone", phone)("licence_type", licence_type)(
        "licence_expire", licence_expire)("line_id", line_id)("daily_wage", daily_wage)("status", status);
  }
  // The trim serves the test only: a name of blanks is refused, but an accepted name keeps its
  // surrounding blanks.
  std::string validate() const { return trim(name).empty() ? "请填写司机姓名" : ""; }
  // Only an exactly empty number is drawn; a number of blanks is kept as sent.
  void prepareInsert(db::Tx& tx) {
    // Drawn on the transaction passed in. The number is put into driver_no itself, so logAfter
    // returns the drawn number once this has run.
    if (driver_no.empty()) driver_no = genNoTx(tx, "SJ", "driver", "driver_no");
    crud::orDefault(status, "在岗");
  }
  std::string logTarget() const { return name; }
  std::string logAfter() const { return driver_no; }
};

// Create, update and delete of one kind share its entry, which keeps the table, the title and the
// messages the same across the three.
const crud::Register kVehicles{"vehicle", "车辆档案", "保存失败，车牌号可能已存在", "车辆不存在"};
const crud::Register kDrivers{"driver", "司机档案", "保存失败，司机编号可能已存在", "司机不存在"};

// The test on l.is_deleted sits in the join, so a driver whose line was deleted stays listed with
// no line name; in the WHERE it would hide the driver. The text ends in WHERE, so a condition must
// follow, and driverScope supplies at least one.
constexpr std::string_view kDriverSelect =
    "SELECT d.*, l.name AS line_name FROM driver d LEFT JOIN line l ON l.id=d.line_id AND l.is_deleted=0 WHERE ";

// Live drivers within the caller's scope; a driver or picker bound to a line sees that line's drivers.
Conditions driverScope(const Context& ctx) {
  Conditions where;
  where.add("d.is_deleted=0");
  applyScope(ctx.req, where, "d.line_id", "");
  return where;
}

}  // namespace

void listVehicles(Context& ctx) {
  Conditions where;
  where.add("is_deleted=0");
  // A keyword of blanks adds no condition. The layer, by contrast, is matched exactly as sent,
  // without trimming.
  if (std::string kw = trim(ctx.query("keyword")); !kw.empty()) where.like({"plate", "model"}, kw);
  if (std::string layer = ctx.query("temp_layer"); !layer.empty()) where.add("temp_layer=?", {layer});
  answerRows(ctx, "SELECT * FROM vehicle WHERE " + where.sql() + " ORDER BY id", where.args(), "查询车辆失败");
}

// Ignores the list filters: every live vehicle.
void exportVehicles(Context& ctx) {
  using C = ExportColumn;
  exportRows(ctx, "车辆档案",
                   {{"车牌号", "plate"},
                    {"车型", "model"},
                    {"温层", "temp_layer"},
                    {"载重(kg)", "capacity_kg", C::Number},
                    {"容积(m³)", "volume_m3", C::Number},
                    {"归属", "own_type"},
                    {"累计里程", "mileage", C::Number},
                    {"下次保养", "next_service"},
                    {"状态", "status"}},
                   "SELECT * FROM vehicle WHERE is_deleted=0 ORDER BY id", {}, "导出失败");
}

// A false result gets no answer here, so answering a failed save is left to createRecord;
// updateRecord is used the same way.
void createVehicle(Context& ctx) {
  if (crud::createRecord<vehicleReq>(ctx, kVehicles)) crud::answerSaved(ctx);
}

void updateVehicle(Context& ctx) {
  if (crud::updateRecord<vehicleReq>(ctx, kVehicles)) crud::answerSaved(ctx);
}

// Tasks holding the vehicle keep pointing at it.
void deleteVehicle(Context& ctx) { crud::deleteRecord(ctx, kVehicles, "删除失败"); }

void listDrivers(Context& ctx) {
  Conditions where = driverScope(ctx);
  // Added to the scope's conditions, so a search can only narrow the drivers the caller may see.
  if (std::string kw = trim(ctx.query("keyword")); !kw.empty()) where.like({"d.name", "d.driver_no", "d.phone"}, kw);
  answerRows(ctx, std::string(kDriverSelect) + where.sql() + " ORDER BY d.id", where.args(), "查询司机失败");
}

// Ignores the list filters but keeps the scope.
void exportDrivers(Context& ctx) {
  Conditions where = driverScope(ctx);
  using C = ExportColumn;
  // The SQL text and its arguments must come from the same Conditions, or the placeholders would
  // not match the values. The line name comes from the join in kDriverSelect.
  exportRows(ctx, "司机档案",
                   {{"司机编号", "driver_no"},
                    {"姓名", "name"},
                    {"电话", "phone"},
                    {"驾照类型", "licence_type"},
                    {"驾照到期", "licence_expire"},
                    {"绑定线路", "line_name"},
                    {"日工资", "daily_wage", C::Money},
                    {"状态", "status"}},
                   std::string(kDriverSelect) + where.sql() + " ORDER BY d.id", where.args(), "导出失败");
}

void createDriver(Context& ctx) {
  if (crud::createRecord<driverReq>(ctx, kDrivers)) crud::answerSaved(ctx);
}

void updateDriver(Context& ctx) {
  if (crud::updateRecord<driverReq>(ctx, kDrivers)) crud::answerSaved(ctx);
}

void deleteDriver(Context& ctx) { crud::deleteRecord(ctx, kDrivers, "删除失败"); }

}  // namespace tv
