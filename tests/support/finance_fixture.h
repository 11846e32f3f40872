#pragma once
// The rows that deliveries leave behind (orders, waves, tasks, sign-offs,
// arrivals, crates, freight), inserted directly for the settlement and
// reporting tests.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/api_fixture.h"

namespace tv::test {


// Empties every business table (the accounts, roles and settings stay), for counts that start from 0.
void clearBusinessData();

int64_t addLine(const std::string& areaType = "城区", double mileage = 0);
int64_t addStore(int64_t lineId, const std::string& name = "", const std::string& status = "正常");
int64_t addTask(int64_t lineId, const std::string& date, const std::string& layer = "常温",
                const std::string& status = "已完成", int64_t qty = 0, int64_t waveId = 0);

struct SignQty {
  int64_t shortQty = 0, damage = 0, reject = 0;
};
int64_t addSign(int64_t taskId, int64_t storeId, int64_t qtyPlan, const std::string& signAt, SignQty diff = {});
int64_t addTrack(int64_t taskId, int64_t storeId, const std::string& arriveAt, const std::string& status,
                 std::optional<double> temp = std::nullopt);

// One delivery to a store as a sign-off would find it: an order with `lines`
// (layer, pieces), a wave row on `waveLayer` over it, the task and the
// sign-off, whose expected pieces are the order's pieces on that layer.
struct Delivery {
  int64_t storeId = 0;
  int64_t lineId = 0;
  std::string signAt;
  std::vector<std::pair<std::string, int64_t>> lines;
  std::string waveLayer = "常温";
  std::string taskDate;  // the sign-off's date when empty
};
int64_t deliver(const Delivery& d);

int64_t addFreight(int64_t storeId, const std::string& period, double total, double paid = 0,
                   const std::string& status = "待确认");

}  // namespace tv::test
