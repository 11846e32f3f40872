/*
 * Pins down what the server's helpers return, mostly by running tables of input against expected
 * results. The conversion, paging, scope and client address checks build their values in memory,
 * while those on HelpersTest go through a database and expect a fixed day in numbers and log
 * times. Rows already in that database matter: the numbering cases count them, and the log test
 * clears its table first.
 */
#include <gtest/gtest.h>

#include "server/helpers.h"
#include "support/pinned_clock.h"

namespace tv {
namespace {

using test::rows;
using test::scalar;

TEST(Conversions, RowValuesToTextIntegerAndDouble) {
  struct Case {
    json value;
    std::string text;
    int64_t integer;
    double number;
  };
  // Text converts as a whole or not at all: "12a" gives 0 both ways, and "2.5" gives integer 0 but
  // double 2.5. A JSON double is cut toward zero instead, so 3.9 becomes 3 and -3.9 becomes -3.
  // Its text keeps enough digits to read back the same value, which is why 0.1 + 0.2 shows its
  // rounding error while 100.0 is just "100".
  const std::vector<Case> cases = {
      {nullptr, "", 0, 0},
      {"城东店", "城东店", 0, 0},
      {"12", "12", 12, 12},
      {"-7", "-7", -7, -7},
      {"12a", "12a", 0, 0},
      {"2.5", "2.5", 0, 2.5},
      {int64_t{5}, "5", 5, 5},
      {1.5, "1.5", 1, 1.5},
      {100.0, "100", 100, 100},
      {1e6, "1e+06", 1000000, 1e6},
      {999999.5, "999999.5", 999999, 999999.5},
      {1.5e-5, "1.5e-05", 0, 1.5e-5},
      {0.0001, "0.0001", 0, 0.0001},
      {0.1 + 0.2, "0.30000000000000004", 0, 0.1 + 0.2},
      {3.9, "3.9", 3, 3.9},
      {-3.9, "-3.9", -3, -3.9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(asString(c.value), c.text);
    EXPECT_EQ(asInt64(c.value), c.integer);
    EXPECT_DOUBLE_EQ(asFloat(c.value), c.number);
  }
}

Request requestWithQuery(std::string_view query) {
  Request req;
  req.query = parseQuery(query);
  return req;
}

TEST(Paging, DefaultsBoundsAndOffset) {
  struct Case {
    const char* query;
    int64_t page, pageSize, offset;
  };
  // Zero, negative and non-integer values fall back to page 1 and size 20, and sizes above 200 are
  // cut to 200. The offset is (page - 1) * size, so page 3 of 50 starts at 100. For the largest
  // page that product would overflow, so it must stop at INT64_MAX.
  const std::vector<Case> cases = {
      {"", 1, 20, 0},
      {"page=0&page_size=0", 1, 20, 0},
      {"page=-2&page_size=-5", 1, 20, 0},
      {"page=abc&page_size=1.5", 1, 20, 0},
      {"page_size=1000", 1, 200, 0},
      {"page_size=200", 1, 200, 0},
      {"page=3&page_size=50", 3, 50, 100},
      {"page=9223372036854775807&page_size=50", INT64_MAX, 50, INT64_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    PageParams p = pageParams(requestWithQuery(c.query));
    EXPECT_EQ(p.page, c.page);
    EXPECT_EQ(p.pageSize, c.pageSize);
    EXPECT_EQ(p.limit, c.pageSize);
    EXPECT_EQ(p.offset, c.offset);
  }
}

class HelpersTest : public test::PinnedApiTest {};

TEST_F(HelpersTest, EmptyPageAnswerShape) {
  Request req;
  Response res;
  Context ctx(req, res);
  Conditions where;
  where.add("module=?", {"没有这个模块"});
  // Both statements stop after WHERE, so the same conditions can complete the count and the list.
  answerPage(ctx, "SELECT COUNT(1) FROM sys_log WHERE ", "SELECT * FROM sys_log WHERE ", "id DESC", where, "查询失败");
  EXPECT_EQ(res.status, 200);
  // The body is compared as text: an empty result must still give a list of [], not null, along
  // with the default paging values.
  EXPECT_EQ(json::parse(res.body)["data"].dump(), R"({"list":[],"page":1,"page_size":20,"total":0})");
}

TEST_F(HelpersTest, SettingsFallBackWhenMissingOrUnreadable) {
  ASSERT_TRUE(db::Exec("INSERT INTO sys_config(key,value) VALUES('t_blank',' 2.5 '),('t_abc','abc'),"
                       "('t_frac','30.5'),('t_int',' 30 '),('t_empty',''),('t_nan','nan'),('t_inf','-inf'),"
                       "('t_huge','1e308'),('t_long','99999999999999999999')"));
  struct Case {
    const char* key;
    double asFloat;
    int64_t asInt;
  };
  // The fallback of -1 differs from the readable values, so it shows which settings were refused.
  // Surrounding blanks are ignored, but cfgInt refuses "30.5" rather than cutting it to 30. Even
  // the finite 1e308 is refused by cfgFloat, so being a valid double is not enough.
  const std::vector<Case> cases = {
      {"t_blank", 2.5, -1}, {"t_abc", -1, -1}, {"t_frac", 30.5, -1},
      {"t_int", 30, 30},    {"t_empty", -1, -1}, {"t_missing", -1, -1},
      // A limit of "nan" would let every comparison with it pass.
      {"t_nan", -1, -1},    {"t_inf", -1, -1},   {"t_huge", -1, -1},   {"t_long", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_DOUBLE_EQ(cfgFloat(c.key, -1), c.asFloat);
    EXPECT_EQ(cfgInt(c.key, -1), c.asInt);
  }
  EXPECT_EQ(getCfg("order_cutoff"), "16:00");
  EXPECT_EQ(getCfg("t_missing"), "");
}

// A number is the prefix, the day and the count of matching rows plus one, padded to four digits.
// Earlier rows count whatever day they carry, so one W- row gives 0002 and four MD- rows give
// 0005.
TEST_F(HelpersTest, NumbersCountEveryEarlierRowOfThePrefix) {
  struct Case {
    const char* prefix;
    const char* table;
    const char* column;
    const char* number;
  };
  // The demonstration rows W-, T-, PK-PREV-001 count; S-PREV-001 is no "QS" number; four "MD-" orders.
  const std::vector<Case> cases = {
      {"W", "wave", "wave_no", "W-20261221-0002"},
      {"T", "task", "task_no", "T-20261221-0002"},
      {"PK", "pick", "pick_no", "PK-20261221-0002"},
      {"QS", "sign", "sign_no", "QS-20261221-0001"},
      {"MD", "order_h", "order_no", "MD-20261221-0005"},
      {"PD", "inventory_check", "check_no", "PD-20261221-0001"},
  };
  for (const Case& c : cases) EXPECT_EQ(genNo(c.prefix, c.table, c.column), c.number) << c.prefix;
}

// The count over key ranges must give what LIKE '<prefix>%' gives: any ASCII case, no other byte.
TEST_F(HelpersTest, NumbersCountThePrefixInAnyAsciiCaseAndNothingElse) {
  // SKT-9 and SKV-1 sit just outside the prefix on either side, SK is too short, and the
  // full-width letter is a different character. The bare SKU and the one followed by byte 0xff
  // must still count.
  const std::vector<std::string> targets = {"SKU-1", "sku-2", "sKu3", "SKU", "SKV-1", "SK", "SKT-9", "SKU\xff",
                                            "ＳKU-1", "xSKU", "SKUU"};
  for (const std::string& t : targets) ASSERT_TRUE(db::Exec("INSERT INTO sys_log(target) VALUES(?)", {t}));
  // LIKE itself supplies the expected count, so log rows present beforehand do not upset the
  // comparison.
  const int64_t like = scalar("SELECT COUNT(1) FROM sys_log WHERE target LIKE 'SKU%'").get<int64_t>();
  EXPECT_GE(like, 7);
  EXPECT_EQ(genNo("SKU", "sys_log", "target"), format("SKU-20261221-%04lld", static_cast<long long>(like + 1)));
}

TEST_F(HelpersTest, NumbersInsideATransactionSeeItsRowsAndGrowToFiveDigits) {
  // Adds X1 to X9998, which makes 9999 the next number and the last one to fit four digits.
  ASSERT_TRUE(db::Exec("INSERT INTO sys_log(target) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
                       "WHERE i<9998) SELECT 'X' || i FROM n"));
  EXPECT_EQ(genNo("X", "sys_log", "target"), "X-20261221-9999");
  {
    auto tx = db::Begin();
    ASSERT_TRUE(tx);
    // Asking for a number reserves nothing: this gives 9999 again, as genNo just did. Storing the
    // row is what moves the count on.
    const std::string first = genNoTx(*tx, "X", "sys_log", "target");
    ASSERT_TRUE(tx->Exec("INSERT INTO sys_log(target) VALUES(?)", {first}));
    EXPECT_EQ(first, "X-20261221-9999");
    // The row inserted above is not committed yet, but the count runs inside the same transaction
    // and includes it. Four digits are a minimum width, so 10000 is written in full.
    EXPECT_EQ(genNoTx(*tx, "X", "sys_log", "target"), "X-20261221-10000");
    ASSERT_TRUE(tx->Commit());
  }
  EXPECT_EQ(genNo("X", "sys_log", "target"), "X-20261221-10000");
}

std::shared_ptr<const User> account(const char* role, int64_t lineId, int64_t storeId) {
  auto user = std::make_shared<User>();
  user->username = role;
  user->roleCode = role;
  user->lineId = lineId;
  user->storeId = storeId;
  return user;
}

TEST(Scope, RoleCodeAndBindingDecide) {
  struct Case {
    std::shared_ptr<const User> user;
    const char* storeColumn;
    std::string condition;  // empty: unrestricted
    int64_t arg;
  };
  // A store account is limited by its store id, drivers and pickers by their line id, and the
  // other roles listed by neither. An id of 0 means no binding and adds no condition.
  const std::vector<Case> cases = {
      {account("store", 0, 1), "o.store_id", "o.store_id=?", 1},
      {account("store", 0, 0), "o.store_id", "", 0},
      {account("store", 3, 1), "", "", 0},  // a list without a store column: all rows
      {account("driver", 1, 0), "o.store_id", "s.line_id=?", 1},
      {account("picker", 2, 0), "o.store_id", "s.line_id=?", 2},
      {account("picker", 0, 0), "o.store_id", "", 0},
      {account("dispatcher", 1, 1), "o.store_id", "", 0},
      {account("admin", 1, 1), "o.store_id", "", 0},
      {nullptr, "o.store_id", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user ? c.user->roleCode + " " + std::to_string(c.user->lineId) + "/" +
                              std::to_string(c.user->storeId)
                        : std::string("no user"));
    Request req;
    req.user = c.user;
    Conditions where;
    applyScope(req, where, "s.line_id", c.storeColumn);
    if (c.condition.empty()) {
      // The constant 1=1 keeps the SQL valid after WHERE when no condition was added.
      EXPECT_EQ(where.sql(), "1=1");
      EXPECT_TRUE(where.args().empty());
    } else {
      EXPECT_EQ(where.sql(), "1=1 AND " + c.condition);
      ASSERT_EQ(where.args().size(), 1u);
      // std::get throws if the argument was bound as another type, so this also checks that the id
      // stays an integer.
      EXPECT_EQ(std::get<int64_t>(where.args()[0].value), c.arg);
    }
  }
}

TEST(ClientAddress, ForwardingHeadersOnlyFromALoopbackPeer) {
  struct Case {
    const char* peer;
    const char* forwardedFor;
    const char* realIP;
    const char* address;
  };
  // From a loopback peer the first X-Forwarded-For entry wins, trimmed of blanks, then X-Real-IP,
  // then the peer itself. Other peers could write anything in these headers, so their own address
  // is used.
  const std::vector<Case> cases = {
      {"", "", "", "127.0.0.1"},  // in-process, from the desktop window
      {"", "203.0.113.9", "", "127.0.0.1"},
      {"127.0.0.1", "", "", "127.0.0.1"},
      {"127.0.0.1", " 203.0.113.9 , 10.0.0.1", "", "203.0.113.9"},
      {"127.0.0.1", "", "198.51.100.4", "198.51.100.4"},
      {"::1", "203.0.113.9", "198.51.100.4", "203.0.113.9"},
      {"192.168.1.20", "203.0.113.9", "198.51.100.4", "192.168.1.20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.peer) + " | " + c.forwardedFor + " | " + c.realIP);
    Request req;
    req.peer = c.peer;
    // An empty cell leaves the header out altogether instead of sending it blank.
    if (*c.forwardedFor) req.headers["X-Forwarded-For"] = c.forwardedFor;
    if (*c.realIP) req.headers["X-Real-IP"] = c.realIP;
    EXPECT_EQ(clientIP(req), c.address);
  }
}

TEST_F(HelpersTest, LogEntriesCarryAccountAddressAndTime) {
  ASSERT_TRUE(db::Exec("DELETE FROM sys_log"));
  Request signedIn;
  signedIn.user = account("admin", 0, 0);
  signedIn.peer = "127.0.0.1";
  signedIn.headers["X-Forwarded-For"] = "203.0.113.9";
  logAction(signedIn, "账号管理", "新增", "keeper2", "", "仓管员 / warehouse");
  // With no user and no peer, the entry gets an empty username and the loopback address; "nobody"
  // is just the target.
  logAction(Request{}, "系统设置", "登录", "nobody", "", "");

  json logged =
      rows("SELECT username,module,action,target,before_val,after_val,ip,created_at FROM sys_log ORDER BY id");
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0], json({{"username", "admin"}, {"module", "账号管理"}, {"action", "新增"}, {"target", "keeper2"},
                             {"before_val", ""}, {"after_val", "仓管员 / warehouse"}, {"ip", "203.0.113.9"},
                             {"created_at", "2026-12-21 10:00:00"}}));
  EXPECT_EQ(logged[1]["username"], "");
  EXPECT_EQ(logged[1]["ip"], "127.0.0.1");
}

}  // namespace
}  // namespace tv
