/*
 * Sends requests through the router and checks what sign-in, sign-out and the token check answer,
 * along with the log rows and sessions they leave. A sign-in yields a token, and later requests
 * carry that token to /api/auth/me, which shows whether the session still stands. Refusals are
 * compared by status and message, since several causes share a status. Some tests go below the
 * helpers: one builds its request by hand, one swaps in a router with its own routes, one moves
 * the clock, and one signs in from several threads.
 */
#include <thread>

#include "server/auth.h"
#include "support/api_fixture.h"

namespace tv::test {
namespace {

using AuthTest = ApiTest;


// The name is posted with spaces around it but logged as "store", so it is trimmed before the
// account is looked up. The token must be 64 lowercase hex digits.
TEST_F(AuthTest, SignInAnswersTheTokenAndTheUserInItsFixedOrder) {
  Answer a = call("POST", "/api/auth/login", json{{"username", "  store  "}, {"password", kDefaultPassword}}, "");
  ASSERT_EQ(a.status, 200) << a.raw.body;
  const std::string token = a.body["data"]["token"];
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  std::vector<std::string> keys;
  // Parsed a second time because json sorts its keys; only ordered_json keeps them in the order
  // they had in the body.
  const ordered_json ordered = ordered_json::parse(a.raw.body);
  for (const auto& [key, value] : ordered["data"]["user"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "username", "real_name", "role_code", "role_name", "line_id",
                                            "store_id", "permissions", "store_name", "line_name"}));
  const json& user = a.body["data"]["user"];
  EXPECT_EQ(user["role_name"], "门店收货员");
  EXPECT_EQ(user["store_id"], 1);
  EXPECT_EQ(user["line_id"], 0);
  EXPECT_TRUE(user["permissions"].is_array());

  // The highest id is the row this sign-in just wrote, as no other request follows it.
  json log = rows("SELECT username, module, action, target, before_val, after_val, ip FROM sys_log ORDER BY id DESC LIMIT 1");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], (json{{"username", "store"}, {"module", "系统设置"}, {"action", "登录"}, {"target", "store"},
                          {"before_val", ""}, {"after_val", "登录系统"}, {"ip", "127.0.0.1"}}));

  // The sign-in answer and /me must describe the user with equal values. This comparison is
  // between json objects, so key order plays no part in it.
  Answer me = call("GET", "/api/auth/me", "", token);
  EXPECT_EQ(me.status, 200);
  EXPECT_EQ(me.body["data"]["user"], user);
}

// A store account carries a store name, a driver a line name, and an account bound to neither
// carries two empty texts. Once the bound row is marked deleted its name turns empty too, but
// sign-in still succeeds.
TEST_F(AuthTest, TheUserCarriesTheNamesOfItsBoundStoreAndLine) {
  // The demonstration data's store 1 and line 1 are the store account's and the driver's.
  ASSERT_TRUE(db::Exec("UPDATE store SET name='测试东店' WHERE id=1"));
  ASSERT_TRUE(db::Exec("UPDATE line SET name='测试一线' WHERE id=1"));
  struct Case {
    std::string username, deleteSql, storeName, lineName;
  };
  const std::vector<Case> cases = {
      {"store", "", "测试东店", ""},
      {"driver", "", "", "测试一线"},
      {"dispatch", "", "", ""},
      {"store", "UPDATE store SET is_deleted=1 WHERE id=1", "", ""},
      {"driver", "UPDATE line SET is_deleted=1 WHERE id=1", "", ""},
  };
  for (const Case& c : cases) {
    if (!c.deleteSql.empty()) {
      ASSERT_TRUE(db::Exec(c.deleteSql));
    }
    Answer a = call("POST", "/api/auth/login", json{{"username", c.username}, {"password", kDefaultPassword}}, "");
    ASSERT_EQ(a.status, 200) << a.raw.body;
    const json& user = a.body["data"]["user"];
    EXPECT_EQ(user["store_name"], c.storeName) << c.username << " " << c.deleteSql;
    EXPECT_EQ(user["line_name"], c.lineName) << c.username << " " << c.deleteSql;
    Answer me = call("GET", "/api/auth/me", "", a.body["data"]["token"]);
    EXPECT_EQ(me.body["data"]["user"], user) << c.username;
  }
}

// Each refusal shows which check comes first. A deleted account with the right password answers
// like an unknown name. The disabled keeper gets 403 even with a wrong password, so its status is
// judged before the password. The finance account has a deleted role and reaches 500 only with the
// right password.
TEST_F(AuthTest, SignInRefusalsInTheirOrder) {
  ASSERT_TRUE(db::Exec("UPDATE sys_user SET status='停用' WHERE username='keeper'"));
  ASSERT_TRUE(db::Exec("UPDATE sys_role SET is_deleted=1 WHERE code='finance'"));
  ASSERT_TRUE(db::Exec("UPDATE sys_user SET is_deleted=1 WHERE username='audit'"));
  struct Case {
    std::string body;
    int status;
    std::string message;
  };
  // Blank names and empty passwords count as missing input, 400. A space in front of the right
  // password gives 401: unlike the name, the password is compared untrimmed.
  const std::vector<Case> cases = {
      {"not json", 400, "请输入账号和密码"},
      {"[]", 400, "请输入账号和密码"},
      {R"({"username":1,"password":"x"})", 400, "请输入账号和密码"},
      {R"({"username":"   ","password":"x"})", 400, "请输入账号和密码"},
      {R"({"username":"dispatch","password":""})", 400, "请输入账号和密码"},
      {R"({"username":"nobody","password":"x"})", 401, "账号或密码不正确"},
      {R"({"username":"audit","password":")" + std::string(kDefaultPassword) + "\"}", 401, "账号或密码不正确"},
      {R"({"username":"dispatch","password":" )" + std::string(kDefaultPassword) + "\"}", 401, "账号或密码不正确"},
      {R"({"username":"keeper","password":"wrong"})", 403, "账号已停用，请联系管理员"},
      {R"({"username":"finance","password":")" + std::string(kDefaultPassword) + "\"}", 500,
       "账号角色配置异常，请联系管理员"},
  };
  for (const Case& c : cases) {
    // The body goes out as raw text, so malformed JSON reaches the handler as written.
    Answer a = call("POST", "/api/auth/login", c.body);
    EXPECT_EQ(a.status, c.status) << c.body;
    EXPECT_EQ(a.body["message"], c.message) << c.body;
    EXPECT_EQ(a.body["code"], 1) << c.body;
    EXPECT_FALSE(a.body.contains("data")) << c.body;
  }
}

// The scheme word matches in any case, and extra spaces around the token are dropped. A scheme
// without a token, another scheme and a bare token are all refused like a missing header.
TEST_F(AuthTest, TheBearerTokenIsTheOnlyKey) {
  const std::string token = loginAs("dispatch");
  struct Case {
    std::string header;
    int status;
  };
  for (const Case& c : std::vector<Case>{{"Bearer " + token, 200},
                                         {"BEARER " + token, 200},
                                         {"bearer   " + token + "  ", 200},
                                         {"Bearer    ", 401},
                                         {"Token " + token, 401},
                                         {token, 401},
                                         {"", 401}}) {
    // Built by hand because call() takes a token, while these cases vary the whole header.
    Request req;
    req.method = "GET";
    req.path = "/api/auth/me";
    // The empty case leaves the header out instead of sending it blank.
    if (!c.header.empty()) req.headers["Authorization"] = c.header;
    Response res = router_->handle(req);
    EXPECT_EQ(res.status, c.status) << c.header;
    if (c.status == 401) {
      EXPECT_NE(res.body.find("登录状态已失效，请重新登录"), std::string::npos) << c.header;
    }
  }
}

// The limit is inclusive: at twelve hours sharp the token still works, one second later it does
// not. The successful request at twelve hours does not prolong the session, or the next one would
// pass as well.
TEST_F(AuthTest, SessionsLastExactlyTwelveHours) {
  const auto start = std::chrono::system_clock::now();
  // Pinned to a fixed instant, so the time the test itself takes cannot shift the boundary.
  db::SetClock([start] { return start; });
  const std::string token = loginAs("dispatch");
  db::SetClock([start] { return start + std::chrono::hours(12); });
  EXPECT_EQ(call("GET", "/api/auth/me", "", token).status, 200);
  db::SetClock([start] { return start + std::chrono::hours(12) + std::chrono::seconds(1); });
  Answer expired = call("GET", "/api/auth/me", "", token);
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(expired.body["message"], "登录状态已过期，请重新登录");
  // The same token now gets the message for an unknown session: the request that found it expired
  // also ended it.
  Answer gone = call("GET", "/api/auth/me", "", token);
  EXPECT_EQ(gone.body["message"], "登录状态已失效，请重新登录");
}

// Two sign-ins of one account hold separate sessions. Signing out twice with the same token gives
// 401, because the session is already gone.
TEST_F(AuthTest, LogoutEndsOnlyThatSession) {
  const std::string first = loginAs("dispatch");
  const std::string second = loginAs("dispatch");
  Answer out = call("POST", "/api/auth/logout", "", first);
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.body["data"]["message"], "已退出登录");
  EXPECT_EQ(call("GET", "/api/auth/me", "", first).status, 401);
  EXPECT_EQ(call("GET", "/api/auth/me", "", second).status, 200);
  EXPECT_EQ(call("POST", "/api/auth/logout", "", first).status, 401);
}

// Reached only when the route's permission check lets the request through, so a 200 proves the
// grant.
void guarded(Context& c) { c.ok(json{{"ran", true}}); }

TEST_F(AuthTest, PermissionChecksFollowTheRoleList) {
  ASSERT_TRUE(db::Exec("UPDATE sys_role SET permissions='not a list' WHERE code='picker'"));
  // The replacement table keeps a public login route so that accounts can still sign in. Its paths
  // leave out the /api prefix that requests carry.
  router_ = std::make_unique<Router>(ClientTree{}, std::vector<RouteEntry>{
                                                       {"POST", "/auth/login", kPublic, login},
                                                       {"GET", "/picks", "pick.view", guarded},
                                                   });
  const std::string admin = adminToken(), keeper = loginAs("keeper"), picker = loginAs("picker");
  EXPECT_EQ(call("GET", "/api/picks", "", admin).status, 200);
  EXPECT_EQ(call("GET", "/api/picks", "", keeper).status, 200);
  Answer refused = call("GET", "/api/picks", "", picker);  // an unreadable list grants nothing
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body["message"], "当前账号没有该操作权限");
  // Without a token the answer is 401, not 403: who is asking is settled before what they may do.
  EXPECT_EQ(call("GET", "/api/picks").status, 401);
}

// A new user holds no permissions. Codes match whole and by case, so "order.view" grants neither
// "Order.view" nor "order"; only "*" covers every code.
TEST(UserPermissions, StarGrantsEverythingCodesMatchExactly) {
  User u;
  EXPECT_FALSE(u.Has("order.view"));
  u.permissions = {"order.view"};
  EXPECT_TRUE(u.Has("order.view"));
  EXPECT_FALSE(u.Has("Order.view"));
  EXPECT_FALSE(u.Has("order"));
  u.permissions = {"*"};
  EXPECT_TRUE(u.Has("anything.at.all"));
}

}  // namespace
}  // namespace tv::test

namespace tv::test {
namespace {

// Sign-ins still in bcrypt when their account is deleted must not leave a usable session behind.
TEST_F(AuthTest, ASignInThatRacesADeletionGetsNoLastingSession) {
  const std::string admin = adminToken();
  const int64_t id = scalar("SELECT id FROM sys_user WHERE username='dispatch'").get<int64_t>();
  // Sized before the threads start, so each one writes its own element and no element moves; that
  // is why no lock is needed.
  std::vector<std::string> tokens(6);
  std::vector<std::thread> signIns;
  for (auto& token : tokens) {
    signIns.emplace_back([&] {
      Answer a = call("POST", "/api/auth/login", json{{"username", "dispatch"}, {"password", kDefaultPassword}});
      // A sign-in that loses the race may be refused. Its token then stays empty and is skipped
      // below.
      if (a.status == 200) token = a.body["data"]["token"];
    });
  }
  // Gives the sign-ins time to get under way before the deletion. The checks hold whichever side
  // finishes first.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(call("DELETE", "/api/users/" + std::to_string(id), "", admin).status, 200);
  // The tokens may be read only after every thread has ended.
  for (auto& t : signIns) t.join();
  for (const std::string& token : tokens) {
    if (!token.empty()) {
      EXPECT_EQ(call("GET", "/api/auth/me", "", token).status, 401);
    }
  }
}

}  // namespace
}  // namespace tv::test
