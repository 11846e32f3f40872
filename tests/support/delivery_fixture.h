#pragma once
// Delivery tasks put straight into the database, as wave generation, task
// assignment and picking leave them: a wave with the orders of a few stores,
// its wave_order rows, its task and its pick, in the status a test starts from.

#include <string>
#include <vector>

#include "support/pinned_clock.h"

namespace tv::test {

struct StoreLoad {
  int64_t storeId;
  int64_t qty;  // pieces of the wave's layer; each order also has a line of another layer
};

struct TaskSetup {
  std::string layer = "常温";
  std::string status = "配送中";
  int64_t lineId = 1;
  std::string taskDate = "2026-12-21";
  std::vector<StoreLoad> stores = {{1, 100}, {2, 60}};
};

struct DeliveryTask {
  int64_t waveId = 0;
  int64_t taskId = 0;
  int64_t qty = 0;
  std::string taskNo;
};

// Seeded demonstration data: stores 1 and 2 lie on line 1 (window 08:00-10:00),
// stores 3 and 4 on line 2; the "driver" account is bound to line 1, the
// "store" account to store 1.
class DeliveryTest : public PinnedApiTest {
 protected:
  void SetUp() override;

  DeliveryTask insertTask(const TaskSetup& setup = {});
  // The load record a load check leaves ("待发车").
  int64_t insertLoadRecord(int64_t taskId, int64_t qty);
  // Adds permissions to a seeded role; sign in afterwards.
  static void grant(const std::string& role, const std::vector<std::string>& permissions);
  static void setConfig(const std::string& key, const std::string& value);

  Answer post(const std::string& target, const json& body, const std::string& token = "");
  Answer get(const std::string& target, const std::string& token = "");
  static std::string taskPath(int64_t taskId, const std::string& action) {
    return "/api/loads/" + std::to_string(taskId) + "/" + action;
  }

  std::string admin;

 private:
  int serial_ = 0;
};


}  // namespace tv::test
