/*
 * Inserts rows for settlement and report tests, either one at a time with the values given or,
 * through deliver, as a linked chain from order to sign-off. Each insert returns the new row's id,
 * which the next row stores as its reference, so lines and stores come before the tasks and
 * sign-offs that name them. Document numbers come from one counter shared by the whole process.
 */
#include "support/finance_fixture.h"

#include <atomic>

namespace tv::test {
namespace {
// Numbers only need to be unique within one database.
std::string nextNo(const char* prefix) {
  // The counter is shared by all prefixes and does not restart between tests, so L-FX-1 may be
  // followed by S-FX-2. Tests should use the returned ids and not expect a particular number.
  static std::atomic<int> n{0};
  return std::string(prefix) + "-FX-" + std::to_string(++n);
}
}  // namespace

void clearBusinessData() {
  for (const char* table : {"line", "store", "sku", "stock", "order_h", "order_d", "wave", "wave_order", "task",
                            "pick", "pick_item", "load_record", "track", "sign", "diff", "crate", "vehicle",
                            "driver", "freight", "payment", "sys_log"}) {
    // A table name cannot be bound as a parameter, so it is joined into the text from the fixed
    // list above. The first failure ends the loop and names its table.
    ASSERT_TRUE(db::Exec(std::string("DELETE FROM ") + table)) << table;
  }
}

int64_t addLine(const std::string& areaType, double mileage) {
  const std::string no = nextNo("L");
  return insertRow("INSERT INTO line(line_no,name,area_type,mileage) VALUES(?,?,?,?)",
                   {no, "线路" + no, areaType, mileage});
}

int64_t addStore(int64_t lineId, const std::string& name, const std::string& status) {
  const std::string no = nextNo("S");
  // An unnamed store takes its number into its name, which keeps several of them distinguishable
  // in results.
  return insertRow("INSERT INTO store(store_no,name,line_id,status) VALUES(?,?,?,?)",
                   {no, name.empty() ? "门店" + no : name, lineId, status});
}

int64_t addTask(int64_t lineId, const std::string& date, const std::string& layer, const std::string& status,
                int64_t qty, int64_t waveId) {
  return insertRow("INSERT INTO task(task_no,wave_id,line_id,task_date,temp_layer,status,qty) VALUES(?,?,?,?,?,?,?)",
                   {nextNo("T"), waveId, lineId, date, layer, status, qty});
}

// Received pieces and status are derived from the differences: a plan of 100 with 3 short, 2
// damaged and 1 rejected stores 94 received and "存在差异". With no differences it stores the full
// plan and "正常签收".
int64_t addSign(int64_t taskId, int64_t storeId, int64_t qtyPlan, const std::string& signAt, SignQty diff) {
  const int64_t off = diff.shortQty + diff.damage + diff.reject;
  return insertRow(
      "INSERT INTO sign(sign_no,task_id,store_id,qty_plan,qty_recv,short_qty,damage_qty,reject_qty,status,sign_at,"
      "receiver) VALUES(?,?,?,?,?,?,?,?,?,?,'收货人')",
      {nextNo("QS"), taskId, storeId, qtyPlan, qtyPlan - off, diff.shortQty, diff.damage, diff.reject,
       off == 0 ? "正常签收" : "存在差异", signAt});
}

int64_t addTrack(int64_t taskId, int64_t storeId, const std::string& arriveAt, const std::string& status,
                 std::optional<double> temp) {
  // A missing temperature is stored as NULL, since 0 would read as a measured value.
  return insertRow("INSERT INTO track(task_id,store_id,arrive_at,status,temp) VALUES(?,?,?,?,?)",
                   {taskId, storeId, arriveAt, status, temp ? db::Arg(*temp) : db::Arg(nullptr)});
}

int64_t deliver(const Delivery& d) {
  // The first ten characters of signAt are its date, so "2026-12-21 09:30:00" gives "2026-12-21".
  const std::string date = d.taskDate.empty() ? d.signAt.substr(0, 10) : d.taskDate;
  const int64_t order = insertRow("INSERT INTO order_h(order_no,store_id,order_date,status) VALUES(?,?,?,'已转波次')",
                                  {nextNo("MD"), d.storeId, date});
  int64_t onLayer = 0;
  for (const auto& [layer, qty] : d.lines) {
    // Every line uses SKU 1 whatever its layer, so the layer has to be read from order_d and not
    // from the SKU.
    insertRow("INSERT INTO order_d(order_id,sku_id,qty,temp_layer) VALUES(?,1,?,?)", {order, qty, layer});
    // Lines of 30 and 10 on the wave's layer and 5 on another give 40; the 5 stay in the order
    // only.
    if (layer == d.waveLayer) onLayer += qty;
  }
  const int64_t wave = insertRow(
      "INSERT INTO wave(wave_no,line_id,temp_layer,wave_date,total_qty,order_count,status) VALUES(?,?,?,?,?,1,'已排车')",
      {nextNo("W"), d.lineId, d.waveLayer, date, onLayer});
  insertRow("INSERT INTO wave_order(wave_id,order_id,temp_layer,qty) VALUES(?,?,?,?)",
            {wave, order, d.waveLayer, onLayer});
  const int64_t task = addTask(d.lineId, date, d.waveLayer, "已完成", onLayer, wave);
  return addSign(task, d.storeId, onLayer, d.signAt);
}

int64_t addFreight(int64_t storeId, const std::string& period, double total, double paid, const std::string& status) {
  return insertRow("INSERT INTO freight(store_id,period,total,paid_amount,status) VALUES(?,?,?,?,?)",
                   {storeId, period, total, paid, status});
}

}  // namespace tv::test
