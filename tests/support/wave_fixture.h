#pragma once
// Shared by the wave, task and pick tests: lines, stores and SKUs of our own,
// approved orders written straight into the tables, and the calls that turn
// them into waves, tasks and pick lists.

#include <string>
#include <utility>
#include <vector>

#include "support/pinned_clock.h"

namespace tv::test {

// Today is 2026-12-21 (the pinned clock); the orders are for the next day,
// which holds no demonstration order.
class WaveFixture : public PinnedApiTest {
 protected:
  static constexpr const char* kDate = "2026-12-22";

  void SetUp() override {
    PinnedApiTest::SetUp();
    lineA = insertRow("INSERT INTO line(line_no,name) VALUES('TL-A','测线甲')");
    lineB = insertRow("INSERT INTO line(line_no,name) VALUES('TL-B','测线乙')");
    storeA1 = insertRow("INSERT INTO store(store_no,name,line_id) VALUES('TS-A1','甲线一店',?)", {lineA});
    storeA2 = insertRow("INSERT INTO store(store_no,name,line_id) VALUES('TS-A2','甲线二店',?)", {lineA});
    storeB = insertRow("INSERT INTO store(store_no,name,line_id) VALUES('TS-B','乙线店',?)", {lineB});
    storeNoLine = insertRow("INSERT INTO store(store_no,name,line_id) VALUES('TS-0','无线路店',0)");
    ambient = sku("TK-W1", "测品常温", "常温", "饮料", 1, 0.01);
    chilled = sku("TK-W2", "测品冷藏", "冷藏", "乳品", 2, 0.02);
    frozen = sku("TK-W3", "测品冷冻", "冷冻", "", 4, 0.04);
    admin = adminToken();
  }

  static int64_t sku(const std::string& no, const std::string& name, const std::string& layer,
                     const std::string& category, double weight, double volume) {
    return insertRow(
        "INSERT INTO sku(sku_no,name,temp_layer,category,weight_kg,volume_m3,price_deliver) VALUES(?,?,?,?,?,?,10)",
        {no, name, layer, category, weight, volume});
  }

  // An order of (sku, qty) lines; each line takes its SKU's layer.
  static int64_t order(int64_t store, const std::vector<std::pair<int64_t, int64_t>>& lines,
                       const std::string& status = "已审核", const std::string& date = kDate) {
    static int seq = 0;
    const int64_t id = insertRow("INSERT INTO order_h(order_no,store_id,order_date,status) VALUES(?,?,?,?)",
                                 {"TMD-" + std::to_string(++seq), store, date, status});
    for (const auto& [skuId, qty] : lines) {
      insertRow("INSERT INTO order_d(order_id,sku_id,qty,temp_layer) SELECT ?,id,?,temp_layer FROM sku WHERE id=?",
                {id, qty, skuId});
    }
    return id;
  }

  Answer generate(const std::string& shift = "", const std::string& date = kDate) {
    return call("POST", "/api/waves/generate", json{{"date", date}, {"shift", shift}}, admin);
  }
  static int64_t waveOf(int64_t line, const std::string& layer, const std::string& shift = "早班") {
    json id = scalar("SELECT id FROM wave WHERE line_id=? AND temp_layer=? AND shift=? AND wave_date=?",
                     {line, layer, shift, kDate});
    return id.is_null() ? 0 : id.get<int64_t>();
  }
  static std::string status(int64_t orderId) {
    return scalar("SELECT status FROM order_h WHERE id=?", {orderId}).get<std::string>();
  }
  // Lets a seeded role read what it cannot by default, and binds its account.
  static void bindAccount(const std::string& username, const std::string& column, int64_t value) {
    ASSERT_TRUE(db::Exec("UPDATE sys_user SET " + column + "=? WHERE username=?", {value, username}));
  }
  static void grant(const std::string& role, const json& permissions) {
    ASSERT_TRUE(db::Exec("UPDATE sys_role SET permissions=? WHERE code=?", {permissions.dump(), role}));
  }
  Answer get(const std::string& target, const std::string& token) { return call("GET", target, std::string(), token); }

  int64_t lineA = 0, lineB = 0;
  int64_t storeA1 = 0, storeA2 = 0, storeB = 0, storeNoLine = 0;
  int64_t ambient = 0, chilled = 0, frozen = 0;
  std::string admin;
};

}  // namespace tv::test
