/*
 * Checks the demo data that opening a new database writes, with the clock pinned so that dates and
 * order numbers come out the same on each run. The first test reads the finished data set; the
 * next two reopen the database to see which blocks run again. The remaining ones call the order
 * seeding and the date helpers directly. Expected values are spelled out, so a change to the demo
 * data has to be repeated here.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "database/demo.h"
#include "support/pinned_clock.h"

namespace tv::test {
namespace {

// The names are pasted into SQL text below, so they must be plain table names.
const char* const kDemoTables[] = {"line",      "store", "sku",         "stock", "vehicle", "driver",
                                   "crate",     "order_h", "order_d",   "wave",  "task",    "pick",
                                   "pick_item", "load_record", "track", "sign",  "freight", "sys_log"};

// Counts rows without looking at is_deleted, so soft-deleted rows are included.
json tableCounts() {
  json counts;
  for (const char* table : kDemoTables) counts[table] = scalar(std::string("SELECT COUNT(1) FROM ") + table);
  return counts;
}

class DemoDataTest : public PinnedApiTest {};

// Many of the expected numbers depend on each other and must change together. In the crate rows,
// diff is lent minus returned, 23 - 22 = 1, and the deposit is 20 for each crate lent, 23 * 20 =
// 460.
TEST_F(DemoDataTest, NewDatabaseHoldsTheWholeDataSet) {
  EXPECT_EQ(tableCounts(), json({{"line", 5},    {"store", 10},   {"sku", 8},         {"stock", 8},
                                 {"vehicle", 6}, {"driver", 6},   {"crate", 10},      {"order_h", 4},
                                 {"order_d", 11}, {"wave", 1},    {"task", 1},        {"pick", 1},
                                 {"pick_item", 1}, {"load_record", 1}, {"track", 1}, {"sign", 1},
                                 {"freight", 4}, {"sys_log", 5}}));

  // Lines and stores.
  EXPECT_EQ(rows("SELECT line_no,area_type,mileage FROM line WHERE id IN (1,4)"),
            json::parse(R"([{"line_no":"A1","area_type":"城区","mileage":12.5},
                            {"line_no":"B1","area_type":"县域","mileage":32.4}])"));
  json stores = rows("SELECT id,store_no,line_id,contact,phone,status FROM store ORDER BY id");
  ASSERT_EQ(stores.size(), 10u);
  EXPECT_EQ(stores[0]["store_no"], "MD-001");
  EXPECT_EQ(stores[8]["store_no"], "MD-031");
  EXPECT_EQ(stores[8]["status"], "装修停业");
  EXPECT_EQ(stores[9]["line_id"], 5);
  std::set<std::string> contacts, phones;
  for (const json& s : stores) {
    const std::string contact = s["contact"];
    // The length check makes sure that a name stands before the title, since the title alone would
    // also pass ends_with.
    EXPECT_TRUE(contact.ends_with("店长") && contact.size() > std::string("店长").size()) << contact;
    // The shape of a mainland mobile number: 1, then 3 to 9, then nine more digits. regex_match
    // covers the whole text, so extra characters fail.
    EXPECT_TRUE(std::regex_match(s["phone"].get<std::string>(), std::regex("1[3-9][0-9]{9}"))) << s["phone"];
    contacts.insert(contact);
    phones.insert(s["phone"]);
  }
  // A set drops repeats, so ten entries mean that no two stores share a contact, and likewise for
  // the phones.
  EXPECT_EQ(contacts.size(), 10u);
  EXPECT_EQ(phones.size(), 10u);

  // SKUs and their batches: expiry follows the first start.
  EXPECT_EQ(rows("SELECT k.sku_no,s.batch_no,s.expire_date,s.qty,s.price FROM stock s JOIN sku k ON k.id=s.sku_id "
                 "WHERE k.sku_no IN ('SKU-20861','SKU-20775','SKU-60344') ORDER BY s.id"),
            json::parse(R"([
              {"sku_no":"SKU-20861","batch_no":"B20261128","expire_date":"2026-12-24","qty":86,"price":86.4},
              {"sku_no":"SKU-20775","batch_no":"B20261201","expire_date":"2026-12-28","qty":62,"price":42.0},
              {"sku_no":"SKU-60344","batch_no":"B20261101","expire_date":"2026-12-20","qty":320,"price":4.2}])"));
  EXPECT_EQ(rows("SELECT id,temp_layer,price_retail,volume_m3 FROM sku WHERE sku_no='SKU-10432'"),
            json::parse(R"([{"id":2,"temp_layer":"常温","price_retail":36.0,"volume_m3":0.032}])"));

  // Fleet.
  EXPECT_EQ(scalar("SELECT plate FROM vehicle WHERE id=2"), "粤K·F2076");
  EXPECT_EQ(scalar("SELECT own_type FROM vehicle WHERE plate='外协-01'"), "外协");
  json drivers = rows("SELECT driver_no,name,phone,line_id FROM driver ORDER BY id");
  ASSERT_EQ(drivers.size(), 6u);
  std::set<std::string> names;
  for (size_t i = 0; i < 6; ++i) {
    // Drivers are inserted in the order of the name table, so row i must carry name i.
    EXPECT_EQ(drivers[i]["name"], db::kDriverNames[i]);
    EXPECT_TRUE(std::regex_match(drivers[i]["phone"].get<std::string>(), std::regex("1[3-9][0-9]{9}")));
    names.insert(drivers[i]["name"]);
  }
  EXPECT_EQ(names.size(), 6u);
  // The last driver has no line, which is stored as 0.
  EXPECT_EQ(drivers[5]["line_id"], 0);
  // The driver account bears the name of the first driver, so the two must be changed together.
  EXPECT_EQ(scalar("SELECT real_name FROM sys_user WHERE username='driver'"), drivers[0]["name"]);

  // Crate ledger of the month.
  EXPECT_EQ(rows("SELECT store_id,month,lent,diff,returned,deposit FROM crate WHERE store_id IN (1,4) ORDER BY id"),
            json::parse(R"([{"store_id":1,"month":"2026-12","lent":23,"diff":1,"returned":22,"deposit":460.0},
                            {"store_id":4,"month":"2026-12","lent":32,"diff":0,"returned":32,"deposit":640.0}])"));

  // Today's orders, numbered by the month and day.
  EXPECT_EQ(rows("SELECT order_no,store_id,order_date,total_qty,amount,cold_qty,normal_qty,status,late_submit "
                 "FROM order_h ORDER BY id"),
            json::parse(R"([
              {"order_no":"MD-1221-001","store_id":1,"order_date":"2026-12-21","total_qty":102,"amount":5205.6,
               "cold_qty":24,"normal_qty":78,"status":"已审核","late_submit":0},
              {"order_no":"MD-1221-002","store_id":2,"order_date":"2026-12-21","total_qty":60,"amount":3640.0,
               "cold_qty":12,"normal_qty":48,"status":"已审核","late_submit":0},
              {"order_no":"MD-1221-003","store_id":3,"order_date":"2026-12-21","total_qty":42,"amount":3556.8,
               "cold_qty":22,"normal_qty":20,"status":"待审核","late_submit":0},
              {"order_no":"MD-1221-004","store_id":4,"order_date":"2026-12-21","total_qty":130,"amount":1284.0,
               "cold_qty":0,"normal_qty":130,"status":"待审核","late_submit":1}])"));
  // The lines add up to the order's header above: 60 * 28.8 + 24 * 86.4 + 18 * 78 = 5205.6. The 24
  // chilled pieces are its cold_qty, and 60 + 18 = 78 its normal_qty.
  EXPECT_EQ(rows("SELECT d.qty,d.price,d.amount,d.temp_layer FROM order_d d JOIN order_h o ON o.id=d.order_id "
                 "WHERE o.order_no='MD-1221-001' ORDER BY d.id"),
            json::parse(R"([{"qty":60,"price":28.8,"amount":1728.0,"temp_layer":"常温"},
                            {"qty":24,"price":86.4,"amount":2073.6,"temp_layer":"冷藏"},
                            {"qty":18,"price":78.0,"amount":1404.0,"temp_layer":"常温"}])"));

  // Yesterday's finished delivery, each row pointing at the one before.
  EXPECT_EQ(rows("SELECT w.wave_date,k.task_no,k.task_date,k.vehicle_id,k.driver_id,p.pick_no,p.picker_name<>'' AS "
                 "picker,l.seal_no,l.temp_out,t.arrive_at,t.leave_at,g.sign_no,g.sign_at,g.receiver=s.contact AS "
                 "receiver FROM wave w JOIN task k ON k.wave_id=w.id JOIN pick p ON p.task_id=k.id "
                 "JOIN pick_item i ON i.pick_id=p.id JOIN load_record l ON l.task_id=k.id "
                 "JOIN track t ON t.task_id=k.id JOIN sign g ON g.task_id=k.id JOIN store s ON s.id=g.store_id"),
            json::parse(R"([{"wave_date":"2026-12-20","task_no":"T-PREV-001","task_date":"2026-12-20",
              "vehicle_id":2,"driver_id":1,"pick_no":"PK-PREV-001","picker":1,"seal_no":"SEAL-001","temp_out":null,
              "arrive_at":"2026-12-20 08:45:00","leave_at":"2026-12-20 09:05:00","sign_no":"S-PREV-001",
              "sign_at":"2026-12-20 08:45:00","receiver":1}])"));
  // The finished wave is not linked to any order, so the joins above go through its task instead.
  EXPECT_EQ(scalar("SELECT COUNT(1) FROM wave_order"), 0);

  // The month's freight and the log entries.
  EXPECT_EQ(rows("SELECT store_id,period,total,paid_amount,status FROM freight ORDER BY id"),
            json::parse(R"([{"store_id":1,"period":"2026-12","total":162.0,"paid_amount":162.0,"status":"已对账"},
                            {"store_id":2,"period":"2026-12","total":131.1,"paid_amount":0.0,"status":"待确认"},
                            {"store_id":3,"period":"2026-12","total":138.92,"paid_amount":0.0,"status":"待确认"},
                            {"store_id":4,"period":"2026-12","total":195.28,"paid_amount":0.0,"status":"差异待处理"}])"));
  // DISTINCT folds the five entries into one row only if they share user, address and time, so a
  // single expected row checks them all.
  EXPECT_EQ(rows("SELECT DISTINCT username,ip,created_at FROM sys_log"),
            json::parse(R"([{"username":"admin","ip":"127.0.0.1","created_at":"2026-12-21 10:00:00"}])"));
  // The text agrees with the batch above: it expires on 2026-12-24, three days after the pinned
  // date.
  EXPECT_EQ(scalar("SELECT after_val FROM sys_log WHERE target='SKU-20861'"), "距效期 3 天，标记优先出库");
}

TEST_F(DemoDataTest, LaterStartsAddNothing) {
  const json before = tableCounts();
  // A day later newly seeded orders would be numbered MD-1222, so the highest number would give
  // away a second run.
  db::SetClock([] { return pinned() + std::chrono::days(1); });
  reopenDatabase();
  EXPECT_EQ(tableCounts(), before);
  EXPECT_EQ(scalar("SELECT MAX(order_no) FROM order_h"), "MD-1221-004");
}

TEST_F(DemoDataTest, EachBlockWatchesOnlyItsOwnTable) {
  // Removed by other means: the freight block runs again, the stores (which come with the lines) do not.
  ASSERT_TRUE(db::Exec("DELETE FROM freight"));
  // The lines are still there, and the stores are seeded only together with them, so this table
  // stays empty after the reopening.
  ASSERT_TRUE(db::Exec("DELETE FROM store"));
  // Soft-deleted rows still count.
  ASSERT_TRUE(db::Exec("UPDATE crate SET is_deleted=1"));
  // Counted after the deletions, so the stores are expected at 0 and the crates still at 10. Only
  // freight is set back to its four rows.
  json expected = tableCounts();
  expected["freight"] = 4;
  reopenDatabase();
  EXPECT_EQ(tableCounts(), expected);
}

TEST_F(DemoDataTest, ATakenOrderNumberGetsTheSecondsSuffix) {
  // The same pinned moment as in the seeding, so the suffix can be worked out below.
  const db::SeedTime time = db::SeedTime::At(pinned());
  {
    auto tx = db::Begin();
    ASSERT_TRUE(tx);
    // Sequence 1 on December 21 would be MD-1221-001, which the demo data already uses.
    ASSERT_TRUE(db::insertSeedOrder(*tx, time, 1, 5, "2026-12-21", "待审核", 0, "", {{"SKU-10432", 1}}));
    // The number is built from the order date passed in and not from the clock: January 2 with
    // sequence 5 gives MD-0102-005.
    ASSERT_TRUE(db::insertSeedOrder(*tx, time, 5, 5, "2027-01-02", "待审核", 0, "", {{"SKU-10432", 1}}));
    // An unknown item makes the call fail, yet the transaction stays usable and the two earlier
    // orders can still be committed.
    EXPECT_FALSE(db::insertSeedOrder(*tx, time, 6, 5, "2027-01-02", "待审核", 0, "", {{"SKU-00000", 1}}));
    ASSERT_TRUE(tx->Commit());
  }
  // The suffix is the epoch second modulo 1000, without leading zeros: a remainder of 7 would give
  // "-7".
  const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(pinned().time_since_epoch()).count();
  EXPECT_EQ(rows("SELECT order_no FROM order_h WHERE store_id=5 ORDER BY id"),
            json::array({{{"order_no", "MD-1221-001-" + std::to_string(seconds % 1000)}},
                         {{"order_no", "MD-0102-005"}}}));
}

TEST(SeedDates, CalendarArithmetic) {
  EXPECT_EQ(db::AddDays("2026-12-21", 3), "2026-12-24");
  EXPECT_EQ(db::AddDays("2026-12-30", 7), "2027-01-06");
  // 2027 is a common year and 2028 a leap year, so one day before March 1 is the 28th in the first
  // and the 29th in the second.
  EXPECT_EQ(db::AddDays("2027-03-01", -1), "2027-02-28");
  EXPECT_EQ(db::AddDays("2028-03-01", -1), "2028-02-29");
  // Half past midnight on New Year's Day checks that yesterday follows the local calendar and
  // crosses both the month and the year.
  EXPECT_EQ(db::SeedTime::At(localTime(2027, 1, 1, 0, 30)).yesterday, "2026-12-31");
}

}  // namespace
}  // namespace tv::test
