/*
 * Saves system parameters through /api/config and checks both the stored rows and the code that
 * reads them afterwards. A save passes as a whole or not at all, trims what it stores, and leaves
 * one log row. Later tests follow a saved value into cfgInt, cfgFloat, the late mark of a new
 * order and /api/center, without a restart in between. The row holding the default password hash
 * must stay out of both the list and the saves.
 */
#include <string>
#include <utility>
#include <vector>

#include "database/seed.h"
#include "server/helpers.h"
#include "support/api_fixture.h"
#include "support/pinned_clock.h"

namespace tv::test {
namespace {

class ConfigTest : public ApiTest {
 protected:
  // The base set-up must run first, since signing in needs the router and database it prepares.
  void SetUp() override {
    ApiTest::SetUp();
    admin_ = adminToken();
  }

  // Takes the body as text so that tests can send malformed JSON and duplicate or padded keys.
  Answer save(const std::string& body) { return call("PUT", "/api/config", body, admin_); }
  // Reads the table directly, so a check on a saved value does not depend on the list route.
  std::string value(const std::string& key) {
    return scalar("SELECT value FROM sys_config WHERE key=?", {key}).get<std::string>();
  }
  json logCount() { return scalar("SELECT COUNT(1) FROM sys_log"); }

  std::string admin_;
};

TEST_F(ConfigTest, ListIsOrderedByGroupThenKeyWithoutTheHiddenRow) {
  // The keys run against their groups on purpose: "zzz" must come first and "aaa" later, which
  // sorting by key alone would reverse.
  ASSERT_TRUE(db::Exec("INSERT INTO sys_config(key,value,group_name) VALUES('aaa','1','其他'),('zzz','2','一般')"));
  Answer a = call("GET", "/api/config", std::string(), admin_);
  ASSERT_EQ(a.status, 200) << a.raw.body;
  const json& list = a.body["data"];
  ASSERT_EQ(list.size(), 22u);
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_NE(list[i]["key"], db::kDefaultPasswordHashKey);
    EXPECT_EQ(list[i].size(), 3u);  // group_name, key, value
    if (i == 0) continue;
    const auto previous = std::pair(list[i - 1]["group_name"].get<std::string>(), list[i - 1]["key"].get<std::string>());
    const auto current = std::pair(list[i]["group_name"].get<std::string>(), list[i]["key"].get<std::string>());
    // Pairs compare by group, then by key. Strictly less also rules out a row listed twice.
    EXPECT_LT(previous, current);
  }
  EXPECT_EQ(list[0]["key"], "zzz");  // "一般" sorts before "其他" and "系统参数"
}

// Three bodies pair a valid order_cutoff with a bad value, so a save that wrote key by key before
// checking would leave 17:00 behind. Neither the table nor the log may change.
TEST_F(ConfigTest, BodiesThatAreNotObjectsOfTextsSaveNothing) {
  const std::vector<std::string> bodies = {
      R"({"cold_temp_max":4})",
      R"({"order_cutoff":"17:00","a":["x"]})",
      R"({"order_cutoff":"17:00","a":{"b":"c"}})",
      R"({"order_cutoff":"17:00","a":true})",
      R"(["order_cutoff","17:00"])",
      "not json",
      "",
  };
  const std::string before = rows("SELECT * FROM sys_config").dump();
  const json logs = logCount();
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    Answer a = save(body);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body["message"], "提交的数据格式不正确");
  }
  EXPECT_EQ(rows("SELECT * FROM sys_config").dump(), before);
  EXPECT_EQ(logCount(), logs);
}

TEST_F(ConfigTest, SavingTrimsSkipsBlankKeysAndNeverWritesTheHiddenRow) {
  ASSERT_TRUE(db::Exec("INSERT INTO sys_config(key,value,group_name) VALUES('extra','1','其他')"));
  const json hidden = rows("SELECT * FROM sys_config WHERE key=?", {db::kDefaultPasswordHashKey});
  const json rowsBefore = scalar("SELECT COUNT(1) FROM sys_config");
  const json logs = logCount();

  // Of these keys only new_key adds a row. The blank key is skipped, null is stored as an empty
  // text, and the existing keys are updated in place. The hidden key appears bare and padded, so
  // it has to be recognised after trimming as well.
  Answer a = save(R"({"order_cutoff":" 17:30 "," ":"x"," new_key ":" v ","extra":"2","cold_temp_min":null,)"
                  R"("default_password_hash":"forged"," default_password_hash ":"forged"})");
  ASSERT_EQ(a.status, 200) << a.raw.body;
  EXPECT_EQ(a.body["data"]["message"], "系统参数已保存");
  EXPECT_EQ(value("order_cutoff"), "17:30");
  EXPECT_EQ(value("cold_temp_min"), "");
  EXPECT_EQ(rows("SELECT value,group_name FROM sys_config WHERE key='new_key'")[0],
            (json{{"value", "v"}, {"group_name", "系统参数"}}));
  EXPECT_EQ(rows("SELECT value,group_name FROM sys_config WHERE key='extra'")[0],
            (json{{"value", "2"}, {"group_name", "其他"}}));  // an existing row keeps its group
  EXPECT_EQ(rows("SELECT * FROM sys_config WHERE key=?", {db::kDefaultPasswordHashKey}), hidden);
  EXPECT_EQ(scalar("SELECT COUNT(1) FROM sys_config"), rowsBefore.get<int64_t>() + 1);

  // A body of blank keys only changes nothing, but still logs and answers.
  ASSERT_EQ(save(R"({" ":"x"})").status, 200);
  // Two saves, two log rows: a save logs once, however many keys it holds.
  EXPECT_EQ(logCount(), logs.get<int64_t>() + 2);
  EXPECT_EQ(rows("SELECT module,action,target,before_val,after_val FROM sys_log ORDER BY id DESC LIMIT 1")[0],
            (json{{"module", "系统参数"}, {"action", "保存"}, {"target", "系统参数"}, {"before_val", ""},
                  {"after_val", "已更新"}}));
}

// Text that is not a number falls back to the caller's default: "abc" reads as 30 and 4. Negative
// values come through unchanged.
TEST_F(ConfigTest, ASavedValueIsWhatTheNextReaderSees) {
  struct Case {
    std::string saved;
    int64_t tolerance;  // cfgInt("ontime_tolerance", 30)
    double coldMax;     // cfgFloat("cold_temp_max", 4)
  };
  const std::vector<Case> cases = {
      {" 45 ", 45, 45},
      {"abc", 30, 4},
      {"30.5", 30, 30.5},
      {"-2", -2, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved);
    // Both keys get the same text, which shows how the whole-number and the decimal reader treat
    // it.
    const json body = {{"ontime_tolerance", c.saved}, {"cold_temp_max", c.saved}};
    ASSERT_EQ(save(body.dump()).status, 200);
    EXPECT_EQ(cfgInt("ontime_tolerance", 30), c.tolerance);
    EXPECT_DOUBLE_EQ(cfgFloat("cold_temp_max", 4), c.coldMax);
  }
}

TEST_F(ConfigTest, TheOrderCutOffAppliesFromTheNextOrder) {
  // Returns the new row's id for the rows that refer to it, or 0 after recording a failure.
  auto insert = [](const std::string& sql) {
    auto r = db::Exec(sql);
    EXPECT_TRUE(r) << sql;
    return r ? r->lastInsertId : 0;
  };
  const int64_t line = insert("INSERT INTO line(line_no,name) VALUES('CF-L','测线')");
  const int64_t store = insert("INSERT INTO store(store_no,name,line_id) VALUES('CF-S','测店'," + std::to_string(line) + ")");
  const int64_t sku = insert("INSERT INTO sku(sku_no,name,price_deliver) VALUES('CF-K','测品',1)");
  // The order time stays at 17:00 while the cut-off moves around it: 17:30 is still ahead, so the
  // order is on time, and 16:30 has passed, so it is late. An unreadable cut-off also gives a late
  // order.
  db::SetClock([] { return localTime(2026, 12, 21, 17, 0); });
  const json order = {{"store_id", store}, {"items", json::array({json{{"sku_id", sku}, {"qty", 1}}})}};

  struct Case {
    std::string cutoff;
    bool late;
  };
  for (const Case& c : {Case{" 17:30 ", false}, Case{"16:30", true}, Case{"nonsense", true}}) {
    SCOPED_TRACE(c.cutoff);
    ASSERT_EQ(save(json{{"order_cutoff", c.cutoff}}.dump()).status, 200);
    Answer a = call("POST", "/api/orders", order, admin_);
    ASSERT_EQ(a.status, 200) << a.raw.body;
    EXPECT_EQ(a.body["data"]["late"], c.late);
  }
}

// The whole data object is compared, so any further setting in the answer would fail the test. The
// picker needs no more than a session; without one the answer is 401.
TEST_F(ConfigTest, EverySignedInAccountReadsTheCentresNameAndPhoneOnly) {
  ASSERT_EQ(save(R"({"center_name":"测试配送中心","contact_phone":"0668-1234567"})").status, 200);
  Answer a = call("GET", "/api/center", "", loginAs("picker"));
  ASSERT_EQ(a.status, 200) << a.raw.body;
  EXPECT_EQ(a.body["data"], json::parse(R"({"center_name":"测试配送中心","contact_phone":"0668-1234567"})"));
  EXPECT_EQ(call("GET", "/api/center", "", "").status, 401);
}

}  // namespace
}  // namespace tv::test
