/*
 * Writes the wave, order, task and pick rows of a delivery directly into the test's database and
 * sends requests to the router with the administrator's token unless another is given. The rows go
 * in parents first, because each later insert stores an id returned by an earlier one. One counter
 * per test object supplies the numbers in wave, order, task and pick names, so a test can insert
 * several tasks side by side.
 */
#include "support/delivery_fixture.h"

namespace tv::test {

// The base set-up replaces the database with one seeded at the pinned moment, so the sign-in has
// to follow it.
void DeliveryTest::SetUp() {
  PinnedApiTest::SetUp();
  admin = adminToken();
}

namespace {
// The lowest id wins, so the same seed yields the same SKU on each call. With same false it picks
// a SKU of some other layer.
int64_t skuOfLayer(const std::string& layer, bool same) {
  return scalar(std::string("SELECT id FROM sku WHERE temp_layer") + (same ? "=" : "<>") + "? ORDER BY id LIMIT 1",
                {layer})
      .get<int64_t>();
}
}  // namespace

// With the default setup the loads of 100 and 60 give a wave, task and pick of 160 pieces and an
// order_count of 2.
DeliveryTask DeliveryTest::insertTask(const TaskSetup& setup) {
  const int n = ++serial_;
  const std::string now = db::Now();
  DeliveryTask out;
  for (const StoreLoad& s : setup.stores) out.qty += s.qty;
  out.waveId = insertRow(
      "INSERT INTO wave(wave_no,line_id,shift,temp_layer,wave_date,total_qty,order_count,status,created_at,updated_at) "
      "VALUES(?,?,'早班',?,?,?,?,'已排车',?,?)",
      {"TW-" + std::to_string(n), setup.lineId, setup.layer, setup.taskDate, out.qty,
       static_cast<int64_t>(setup.stores.size()), now, now});
  int i = 0;
  for (const StoreLoad& s : setup.stores) {
    // The order's total is 7 above the load, 107 for a load of 100, to cover the second line
    // below.
    const int64_t order = insertRow(
        "INSERT INTO order_h(order_no,store_id,order_date,total_qty,status,created_at,updated_at) "
        "VALUES(?,?,?,?,'已转波次',?,?)",
        {"TMD-" + std::to_string(n) + "-" + std::to_string(++i), s.storeId, setup.taskDate, s.qty + 7, now, now});
    insertRow("INSERT INTO order_d(order_id,sku_id,qty,temp_layer,created_at,updated_at) VALUES(?,?,?,?,?,?)",
              {order, skuOfLayer(setup.layer, true), s.qty, setup.layer, now, now});
    // These 7 pieces belong to the order but not to the wave. A calculation that takes whole
    // orders instead of the wave's layer therefore gives 107 where 100 is expected.
    const int64_t other = skuOfLayer(setup.layer, false);
    insertRow(
        "INSERT INTO order_d(order_id,sku_id,qty,temp_layer,created_at,updated_at) "
        "VALUES(?,?,7,(SELECT temp_layer FROM sku WHERE id=?),?,?)",
        {order, other, other, now, now});
    insertRow("INSERT INTO wave_order(wave_id,order_id,temp_layer,qty,created_at,updated_at) VALUES(?,?,?,?,?,?)",
              {out.waveId, order, setup.layer, s.qty, now, now});
  }
  out.taskNo = "TT-" + std::to_string(n);
  out.taskId = insertRow(
      "INSERT INTO task(task_no,wave_id,line_id,vehicle_id,driver_id,task_date,shift,temp_layer,qty,weight,volume,"
      "load_rate,status,assign_at,created_at,updated_at) VALUES(?,?,?,1,1,?,'早班',?,?,100,1,42.5,?,?,?,?)",
      {out.taskNo, out.waveId, setup.lineId, setup.taskDate, setup.layer, out.qty, setup.status, now, now, now});
  // The pick is complete whatever status the task is given, with qty_done equal to qty_plan.
  insertRow(
      "INSERT INTO pick(pick_no,task_id,temp_layer,qty_plan,qty_done,status,finished_at,created_at,updated_at) "
      "VALUES(?,?,?,?,?,'已完成',?,?,?)",
      {"TPK-" + std::to_string(n), out.taskId, setup.layer, out.qty, out.qty, now, now, now});
  return out;
}

int64_t DeliveryTest::insertLoadRecord(int64_t taskId, int64_t qty) {
  const std::string now = db::Now();
  return insertRow(
      "INSERT INTO load_record(task_id,qty,load_rate,checker,loaded_at,status,created_at,updated_at) "
      "VALUES(?,?,42.5,'复核员',?,'待发车',?,?)",
      {taskId, qty, now, now, now});
}

// Permissions are stored as the text of a JSON array, so the new ones are appended to the parsed
// array and the whole text is written back. Those already held stay.
void DeliveryTest::grant(const std::string& role, const std::vector<std::string>& permissions) {
  json held = json::parse(scalar("SELECT permissions FROM sys_role WHERE code=?", {role}).get<std::string>());
  for (const std::string& p : permissions) held.push_back(p);
  ASSERT_TRUE(db::Exec("UPDATE sys_role SET permissions=? WHERE code=?", {held.dump(), role}));
}

void DeliveryTest::setConfig(const std::string& key, const std::string& value) {
  ASSERT_TRUE(db::Exec("UPDATE sys_config SET value=? WHERE key=?", {value, key}));
}

// An empty token means the administrator here, so a request without a sign-in has to go through
// call directly.
Answer DeliveryTest::post(const std::string& target, const json& body, const std::string& token) {
  return call("POST", target, body, token.empty() ? admin : token);
}

Answer DeliveryTest::get(const std::string& target, const std::string& token) {
  // The empty string fills the body's place; without it the token would be taken as the body.
  return call("GET", target, std::string(), token.empty() ? admin : token);
}

}  // namespace tv::test
