/*
 * Creates orders for one date, generates waves from them over the API and compares the resulting
 * waves, their members and the order statuses. Approved orders are grouped by line and temperature
 * layer within a shift, and an order moves to 已转波次 once its layers are placed. The tests go from a
 * plain run through an empty date and a repeated shift to two shifts generated at the same time.
 * The last one checks which waves and orders a bound account can read.
 */
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "support/wave_fixture.h"

namespace tv::test {
namespace {

class WavesTest : public WaveFixture {
 protected:
  // Each live wave of the date: line, layer, shift, pieces, order count, status.
  static json waves() {
    // Ids and wave numbers are left out so that a full list can be compared with hand-built rows.
    // The sort puts 冷藏 ahead of 常温, and expected lists must follow that order.
    return rows("SELECT line_id,temp_layer,shift,total_qty,order_count,status FROM wave WHERE wave_date=? "
                "ORDER BY line_id,temp_layer,shift",
                {kDate});
  }
  static json members(int64_t waveId) {
    return rows("SELECT order_id,temp_layer,qty FROM wave_order WHERE wave_id=? ORDER BY id", {waveId});
  }
};

// Builds an expected row in the shape waves() returns. The status is fixed because a newly
// generated wave starts as 待排车.
json wave(int64_t line, const char* layer, const char* shift, int64_t qty, int64_t orders) {
  return {{"line_id", line}, {"temp_layer", layer}, {"shift", shift}, {"total_qty", qty},
          {"order_count", orders}, {"status", "待排车"}};
}

TEST_F(WavesTest, ApprovedOrdersAreGroupedByLineAndLayer) {
  // An order with two layers is split: its 5 ambient pieces join the 2 of the next order to make
  // 7, and its 3 chilled pieces form a wave of their own.
  const int64_t mixed = order(storeA1, {{ambient, 5}, {chilled, 3}});
  const int64_t sameLine = order(storeA2, {{ambient, 2}});
  const int64_t frozenB = order(storeB, {{frozen, 4}, {ambient, 9}});
  // With the ambient line deleted, its 9 pieces may not be counted and line B gets no ambient
  // wave.
  ASSERT_TRUE(db::Exec("UPDATE order_d SET is_deleted=1 WHERE order_id=? AND sku_id=?", {frozenB, ambient}));
  const int64_t noLine = order(storeNoLine, {{ambient, 1}});
  // This order and the next three must stay out, each for a different reason: status, date,
  // deleted header, deleted lines. At 50 pieces apiece, one that slipped in would be plain in the
  // totals.
  const int64_t pending = order(storeA1, {{ambient, 50}}, "待审核");
  const int64_t otherDate = order(storeA1, {{ambient, 50}}, "已审核", "2026-12-23");
  const int64_t deleted = order(storeA1, {{ambient, 50}});
  ASSERT_TRUE(db::Exec("UPDATE order_h SET is_deleted=1 WHERE id=?", {deleted}));
  const int64_t noLines = order(storeA1, {{ambient, 50}});
  ASSERT_TRUE(db::Exec("UPDATE order_d SET is_deleted=1 WHERE order_id=?", {noLines}));

  Answer a = generate();
  ASSERT_EQ(a.status, 200) << a.raw.body;
  // The four waves hold 1 + 3 + 7 + 4 = 15 pieces.
  EXPECT_EQ(a.body["data"], json({{"created", 4}, {"qty", 15}, {"message", "已生成 4 个波次"}}));
  EXPECT_EQ(waves(), json::array({wave(0, "常温", "早班", 1, 1), wave(lineA, "冷藏", "早班", 3, 1),
                                  wave(lineA, "常温", "早班", 7, 2), wave(lineB, "冷冻", "早班", 4, 1)}));
  EXPECT_EQ(members(waveOf(lineA, "常温")),
            json::parse(R"([{"order_id":)" + std::to_string(mixed) + R"(,"temp_layer":"常温","qty":5},{"order_id":)" +
                        std::to_string(sameLine) + R"(,"temp_layer":"常温","qty":2}])"));
  EXPECT_EQ(members(waveOf(lineA, "冷藏")).size(), 1u);
  // Numbered consecutively after the demonstration wave, with the day of generation.
  EXPECT_EQ(rows("SELECT wave_no FROM wave WHERE wave_date=? ORDER BY wave_no", {kDate}),
            json::parse(R"([{"wave_no":"W-20261221-0002"},{"wave_no":"W-20261221-0003"},
                            {"wave_no":"W-20261221-0004"},{"wave_no":"W-20261221-0005"}])"));
  for (int64_t id : {mixed, sameLine, frozenB, noLine}) EXPECT_EQ(status(id), "已转波次");
  EXPECT_EQ(status(pending), "待审核");
  // An approved order that was not used keeps its status, including the one whose only line is
  // deleted.
  for (int64_t id : {otherDate, deleted, noLines}) EXPECT_EQ(status(id), "已审核");
  // One log entry covers the whole run, not one per wave.
  EXPECT_EQ(rows("SELECT target,after_val FROM sys_log WHERE action='生成波次'"),
            json::parse(R"([{"target":"2026-12-22 早班","after_val":"生成 4 个波次，共 15 件"}])"));
}

TEST_F(WavesTest, ADateWithoutApprovedOrdersChangesNothing) {
  order(storeA1, {{ambient, 5}}, "待审核");
  // The text of both tables is the yardstick for the two calls below: a run that finds nothing and
  // a refused request must neither add a wave nor write a log entry.
  const std::string before = rows("SELECT * FROM wave").dump() + rows("SELECT * FROM sys_log").dump();
  Answer a = generate("晚班");
  ASSERT_EQ(a.status, 200) << a.raw.body;
  EXPECT_EQ(a.body["data"], json({{"created", 0}, {"message", "当日没有可生成波次的已审核要货单"}}));
  // The date is sent as a number, which is refused as malformed instead of being read as
  // 2026-12-22.
  Answer bad = call("POST", "/api/waves/generate", json{{"date", 20261222}}, admin);
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body["message"], "提交的数据格式不正确");
  EXPECT_EQ(rows("SELECT * FROM wave").dump() + rows("SELECT * FROM sys_log").dump(), before);
}

TEST_F(WavesTest, AnOrderOfAGroupThatHasItsWaveWaitsWholeForTheNextShift) {
  order(storeA1, {{ambient, 5}});
  ASSERT_EQ(generate().body["data"]["created"], 1);

  // Approved after the morning run: its ambient group already has a morning wave.
  const int64_t late = order(storeA2, {{ambient, 2}, {chilled, 3}});
  const int64_t otherLine = order(storeB, {{ambient, 6}});
  Answer again = generate("早班");
  ASSERT_EQ(again.status, 200) << again.raw.body;
  // The 6 pieces are those of line B alone; the waiting order adds nothing to the count.
  EXPECT_EQ(again.body["data"], json({{"created", 1}, {"qty", 6}, {"message", "已生成 1 个波次"}}));
  EXPECT_EQ(status(late), "已审核");
  EXPECT_EQ(status(otherLine), "已转波次");
  EXPECT_EQ(scalar("SELECT COUNT(1) FROM wave_order WHERE order_id=?", {late}), 0);
  EXPECT_EQ(waveOf(lineA, "冷藏"), 0) << "a group left empty is not created";

  // No midday wave exists yet for line A, so both layers of the waiting order find room and make
  // two waves.
  Answer midday = generate("中班");
  ASSERT_EQ(midday.status, 200) << midday.raw.body;
  EXPECT_EQ(midday.body["data"]["created"], 2);
  EXPECT_EQ(status(late), "已转波次");
  EXPECT_EQ(members(waveOf(lineA, "常温", "中班")).size(), 1u);
  EXPECT_EQ(members(waveOf(lineA, "冷藏", "中班")).size(), 1u);

  Answer nothingLeft = generate("晚班");
  EXPECT_EQ(nothingLeft.body["data"]["message"], "当日没有可生成波次的已审核要货单");
}

TEST_F(WavesTest, TwoShiftsGeneratedAtOnceTakeEachOrderLayerOnce) {
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < 4; ++i) {
      // A round adds 1+2+3+4 ambient, 4×2 chilled and 4×3 frozen pieces, 30 in all. Earlier rounds
      // stay in the database, so the sums below grow by 30 each time.
      order(storeA1, {{ambient, 1 + i}, {chilled, 2}});
      order(storeB, {{frozen, 3}});
    }
    const json shifts[] = {"早班", "中班"};
    Answer answers[2];
    // The latch releases both threads together, so the two runs are likely to overlap; otherwise
    // the first might finish before the second begins.
    std::latch start(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
      // The index is captured by value because the loop goes on changing it, and each thread fills
      // only its own answer slot.
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        // The round number makes the shift names new each time. With plain names, later rounds
        // would meet the waves of earlier ones and their orders would be held back.
        answers[i] = generate(std::string(shifts[i]) + std::to_string(round));
      });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(answers[0].status, 200) << answers[0].raw.body;
    ASSERT_EQ(answers[1].status, 200) << answers[1].raw.body;
    // Looks for an order layer placed in more than one wave, which would ship it twice.
    EXPECT_EQ(scalar("SELECT COUNT(1) FROM (SELECT order_id,temp_layer FROM wave_order WHERE is_deleted=0 "
                     "GROUP BY order_id,temp_layer HAVING COUNT(1)>1)"),
              0);
    // The opposite failure: an order that both runs passed over would still be approved.
    EXPECT_EQ(scalar("SELECT COUNT(1) FROM order_h WHERE order_date=? AND status='已审核'", {kDate}), 0);
    // Pieces in waves must equal pieces ordered, which also catches a wave total that disagrees
    // with its members.
    EXPECT_EQ(scalar("SELECT SUM(total_qty) FROM wave WHERE wave_date=?", {kDate}),
              scalar("SELECT SUM(qty) FROM order_d WHERE order_id IN (SELECT id FROM order_h WHERE order_date=?)",
                     {kDate}));
  }
}

TEST_F(WavesTest, ListsAndDetailsKeepToTheAccountsLineOrStore) {
  const int64_t own = order(storeA1, {{ambient, 5}, {chilled, 1}});
  order(storeA2, {{ambient, 2}});
  order(storeB, {{frozen, 4}});
  ASSERT_EQ(generate().body["data"]["created"], 3);
  const int64_t waveA = waveOf(lineA, "常温"), waveB = waveOf(lineB, "冷冻");

  auto listed = [&](const std::string& query, const std::string& token) {
    // EXPECT is needed here, since ASSERT can only be used in a function that returns void and
    // this lambda returns the ids.
    Answer a = get("/api/waves?wave_date=" + std::string(kDate) + query, token);
    EXPECT_EQ(a.status, 200) << a.raw.body;
    json ids = json::array();
    for (const json& w : a.body["data"]) ids.push_back(w["id"]);
    return ids;
  };
  EXPECT_EQ(listed("", admin).size(), 3u);
  EXPECT_EQ(listed("&line_id=0", admin).size(), 3u);
  EXPECT_EQ(listed("&line_id=" + std::to_string(lineB), admin), json::array({waveB}));
  EXPECT_EQ(listed("&temp_layer=常温&status=待排车", admin), json::array({waveA}));
  Answer first = get("/api/waves?wave_date=" + std::string(kDate) + "&temp_layer=冷冻", admin);
  EXPECT_EQ(first.body["data"][0]["line_name"], "测线乙");
  // A wave without a task is still listed, with null for the task and the plate.
  EXPECT_TRUE(first.body["data"][0]["task_id"].is_null());
  EXPECT_TRUE(first.body["data"][0]["plate"].is_null());

  Answer detail = get("/api/waves/" + std::to_string(waveA), admin);
  ASSERT_EQ(detail.status, 200) << detail.raw.body;
  EXPECT_EQ(detail.body["data"]["wave"]["line_name"], "测线甲");
  ASSERT_EQ(detail.body["data"]["orders"].size(), 2u);
  EXPECT_EQ(detail.body["data"]["orders"][1]["store_name"], "甲线二店");
  EXPECT_EQ(detail.body["data"]["tasks"], json::array());

  grant("driver", {"wave.view"});
  grant("store", {"wave.view"});
  bindAccount("driver", "line_id", lineA);
  bindAccount("store", "store_id", storeA1);
  const std::string driver = loginAs("driver"), store = loginAs("store");
  // Line A holds the ambient and the chilled wave; the frozen one of line B is hidden.
  EXPECT_EQ(listed("", driver).size(), 2u);
  // A wave outside the account's line gets the same message as an id that does not exist, so the
  // answer does not reveal it.
  EXPECT_EQ(get("/api/waves/" + std::to_string(waveB), driver).body["message"], "波次不存在");
  EXPECT_EQ(get("/api/waves/" + std::to_string(waveB), driver).status, 404);

  EXPECT_EQ(listed("", store).size(), 2u) << "the ambient and chilled waves holding its order";
  Answer mine = get("/api/waves/" + std::to_string(waveA), store);
  ASSERT_EQ(mine.status, 200) << mine.raw.body;
  // The administrator saw two orders in this wave; the store gets the wave with its own order
  // only.
  ASSERT_EQ(mine.body["data"]["orders"].size(), 1u);
  EXPECT_EQ(mine.body["data"]["orders"][0]["order_id"], own);
  EXPECT_EQ(get("/api/waves/" + std::to_string(waveB), store).status, 404);
  EXPECT_EQ(get("/api/waves/999999", admin).body["message"], "波次不存在");
}

}  // namespace
}  // namespace tv::test
