/*
 * Tests the administration of accounts and roles over HTTP, from creating an account to the
 * permission each route asks for. SetUp signs in the administrator, and send() uses that session
 * unless a test passes another token. Refused requests run as tables through expectRefusals, which
 * compares the database before and after each one. Accepted changes are checked in the tables, in
 * the newest log entry and by signing in with the account concerned.
 */
#include <string>
#include <vector>

#include "database/crypto.h"
#include "server/helpers.h"
#include "support/api_fixture.h"

namespace tv::test {
namespace {

const std::string kBadBody = "提交的数据格式不正确";
const std::string kNoSession = "登录状态已失效，请重新登录";

// One request that must be refused, with the answer expected. The tables fill it by position, so
// the order of the members matters.
struct Refusal {
  std::string label;
  std::string method;
  std::string target;
  json body;  // a string is sent as raw text
  int status;
  std::string message;
};

class UsersTest : public ApiTest {
 protected:
  void SetUp() override {
    // Has to come first, because adminToken() needs the fixture ready to sign in.
    ApiTest::SetUp();
    admin_ = adminToken();
  }

  Answer send(const std::string& method, const std::string& target, const json& body,
              const std::string& token = "") {
    // An empty token means the administrator, so send() can't make a request without a session;
    // signInStatus() uses call() for that.
    const std::string& who = token.empty() ? admin_ : token;
    // A string goes out as it stands, which lets a case send broken text such as "{". Passed on as
    // json it would be a quoted JSON string instead.
    return body.is_string() ? call(method, target, body.get<std::string>(), who) : call(method, target, body, who);
  }

  // Each refusal answers its status and message and changes neither accounts, roles nor the log.
  void expectRefusals(const std::vector<Refusal>& cases) {
    for (const Refusal& c : cases) {
      SCOPED_TRACE(c.label);
      // Taken anew for each case, so a change is blamed on the case that made it.
      const std::string before = state();
      Answer a = send(c.method, c.target, c.body);
      EXPECT_EQ(a.status, c.status) << a.raw.body;
      EXPECT_EQ(a.body["code"], 1);
      EXPECT_EQ(a.body["message"], c.message);
      EXPECT_EQ(state(), before);
    }
  }

  // Accounts and roles are compared in full, deleted ones included. For the log the count is
  // enough to show that an entry was added.
  std::string state() {
    return rows("SELECT * FROM sys_user").dump() + rows("SELECT * FROM sys_role").dump() +
           rows("SELECT COUNT(1) FROM sys_log").dump();
  }

  // Finds deleted accounts too, since the query doesn't look at is_deleted.
  int64_t idOf(const std::string& username) {
    return scalar("SELECT id FROM sys_user WHERE username=?", {username}).get<int64_t>();
  }
  std::string userPath(const std::string& username, const std::string& suffix = "") {
    return "/api/users/" + std::to_string(idOf(username)) + suffix;
  }
  // Takes the entry with the highest id, and needs at least one entry to exist.
  json lastLog() {
    return rows("SELECT module,action,target,before_val,after_val FROM sys_log ORDER BY id DESC LIMIT 1")[0];
  }
  int signInStatus(const std::string& username, const std::string& password) {
    return call("POST", "/api/auth/login", json{{"username", username}, {"password", password}}, "").status;
  }

  std::string admin_;
};

// One byte over the limit, so 73 for a limit of 72.
const std::string kLongPassword(db::kMaxPasswordBytes + 1, 'p');

TEST_F(UsersTest, CreateRefusesInTheOrderOfItsRules) {
  // Sets up the last case below: the name of a deleted account still counts as taken.
  ASSERT_TRUE(db::Exec("UPDATE sys_user SET is_deleted=1 WHERE username='audit'"));
  const json ok = {{"username", "new1"}, {"password", "123456"}, {"role_code", "store"}};
  // Works on a copy, so each case differs from the valid body only in the fields it names.
  auto with = [&](json changes) {
    json body = ok;
    body.update(changes);
    return body;
  };
  // Cases with two faults show which rule speaks first. A blank name with the password "1" is
  // refused for the name, and "12345" with the unknown role "x" for the password.
  expectRefusals({
      {"not an object", "POST", "/api/users", "[1]", 400, kBadBody},
      {"text for an integer", "POST", "/api/users", with({{"line_id", "1"}}), 400, kBadBody},
      {"blank name before the password", "POST", "/api/users", with({{"username", "  "}, {"password", "1"}}), 400,
       "请填写登录账号"},
      {"short password before the role", "POST", "/api/users", with({{"password", "12345"}, {"role_code", "x"}}),
       400, "密码长度不能少于 6 位"},
      {"password beyond bcrypt's 72 bytes", "POST", "/api/users", with({{"password", kLongPassword}}), 400,
       "密码长度不能超过 72 字节"},
      {"unknown role", "POST", "/api/users", with({{"role_code", "boss"}}), 400, "请选择正确的角色"},
      {"taken name", "POST", "/api/users", with({{"username", "store"}}), 400, "保存失败，登录账号可能已存在"},
      {"name of a deleted account", "POST", "/api/users", with({{"username", "audit"}}), 400,
       "保存失败，登录账号可能已存在"},
  });
}

TEST_F(UsersTest, CreatedAccountsSignInAndAreListedWithoutHashes) {
  struct Case {
    std::string username;
    std::string password;
  };
  // Two Chinese characters are six bytes; 72 bytes is the most bcrypt reads.
  for (const Case& c : {Case{" 新人 ", "密码"}, Case{"long", std::string(db::kMaxPasswordBytes, 'p')}}) {
    SCOPED_TRACE(c.username);
    Answer a = send("POST", "/api/users",
                    json{{"username", c.username}, {"password", c.password}, {"role_code", "store"}, {"store_id", 1}});
    ASSERT_EQ(a.status, 200) << a.raw.body;
    EXPECT_EQ(a.body["data"]["message"], "账号已创建");
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(lastLog(), (json{{"module", "账号管理"}, {"action", "新增"}, {"target", trim(c.username)},
                               {"before_val", ""}, {"after_val", trim(c.username) + " / store"}}));
    EXPECT_EQ(signInStatus(trim(c.username), c.password), 200);
  }

  // Both filters must hold at once. "long" has the store role too but doesn't contain the keyword,
  // so one row is left.
  Answer list = send("GET", "/api/users?keyword=%20%E6%96%B0%20&role_code=store", "");  // " 新 "
  ASSERT_EQ(list.status, 200) << list.raw.body;
  ASSERT_EQ(list.body["data"].size(), 1u);
  const json& row = list.body["data"][0];
  EXPECT_EQ(row["username"], "新人");
  // No real name was sent, so the account name takes its place; the status likewise falls back to
  // enabled.
  EXPECT_EQ(row["real_name"], "新人");
  EXPECT_EQ(row["status"], "启用");
  EXPECT_EQ(row["role_name"], "门店收货员");
  EXPECT_EQ(row["store_name"], scalar("SELECT name FROM store WHERE id=1"));
  // The account was created without a line, which gives null rather than empty text.
  EXPECT_TRUE(row["line_name"].is_null());

  Answer all = send("GET", "/api/users", "");
  // Nine installed accounts plus the two created above.
  ASSERT_EQ(all.body["data"].size(), 11u);
  for (const json& r : all.body["data"]) EXPECT_FALSE(r.contains("password_hash")) << r.dump();
}

TEST_F(UsersTest, EditRefusesInTheOrderOfItsRulesAndProtectsAdmin) {
  const json ok = {{"username", "dispatch"}, {"real_name", "调度员"}, {"role_code", "dispatcher"}};
  auto with = [](json body, json changes) {
    body.update(changes);
    return body;
  };
  const json admin = {{"username", "admin"}, {"real_name", "系统管理员"}, {"role_code", "admin"}};
  // Broken text sent to the missing id 9999 gets 400, so the body is read before the account is
  // looked up. An id that is no number is answered like an unknown one. For the administrator,
  // changing the role or the status is enough to be refused, even with all other fields unchanged.
  expectRefusals({
      {"unreadable body before the lookup", "PUT", "/api/users/9999", "{", 400, kBadBody},
      {"unknown id", "PUT", "/api/users/9999", ok, 404, "账号不存在"},
      {"id that is no number", "PUT", "/api/users/abc", ok, 404, "账号不存在"},
      {"empty name", "PUT", userPath("dispatch"), with(ok, {{"username", ""}}), 400, "请填写登录账号和姓名"},
      {"empty real name", "PUT", userPath("dispatch"), with(ok, {{"real_name", ""}}), 400, "请填写登录账号和姓名"},
      {"admin losing its role", "PUT", userPath("admin"), with(admin, {{"role_code", "dispatcher"}}), 400,
       "内置管理员账号的角色和状态不可修改"},
      {"admin disabled", "PUT", userPath("admin"), with(admin, {{"status", "停用"}}), 400,
       "内置管理员账号的角色和状态不可修改"},
      {"name taken by another account", "PUT", userPath("dispatch"), with(ok, {{"username", "keeper"}}), 400,
       "保存失败，登录账号可能已存在"},
  });
}

TEST_F(UsersTest, EditStoresTheAccountButNotItsPassword) {
  // Read before the edit, to show that the password sent along with it has no effect.
  const json hash = scalar("SELECT password_hash FROM sys_user WHERE username='dispatch'");
  Answer a = send("PUT", userPath("dispatch"),
                  json{{"username", "dispatch2"}, {"real_name", "新调度"}, {"role_code", "store"}, {"line_id", 2},
                       {"store_id", 3}, {"status", "停用"}, {"password", "ignored1"}});
  ASSERT_EQ(a.status, 200) << a.raw.body;
  EXPECT_EQ(a.body["data"]["message"], "账号已保存");
  EXPECT_EQ(rows("SELECT username,real_name,role_code,line_id,store_id,status,password_hash FROM sys_user "
                 "WHERE username='dispatch2'")[0],
            (json{{"username", "dispatch2"}, {"real_name", "新调度"}, {"role_code", "store"}, {"line_id", 2},
                  {"store_id", 3}, {"status", "停用"}, {"password_hash", hash}}));
  // The log names the account as it was before the edit; the new name appears only in after_val.
  EXPECT_EQ(lastLog(), (json{{"module", "账号管理"}, {"action", "编辑"}, {"target", "dispatch"}, {"before_val", ""},
                             {"after_val", "dispatch2 / store"}}));

  // The built-in account may be renamed as long as it stays an enabled administrator.
  a = send("PUT", userPath("admin"), json{{"username", "chief"}, {"real_name", "主管"}, {"role_code", "admin"}});
  ASSERT_EQ(a.status, 200) << a.raw.body;
  EXPECT_EQ(signInStatus("chief", kAdminPassword), 200);
}

TEST_F(UsersTest, DeleteProtectsAdminAndTheOwnAccount) {
  // A second administrator is needed to reach the own-account rule, because the built-in one is
  // refused with a different message even when it deletes itself.
  ASSERT_EQ(send("POST", "/api/users", json{{"username", "boss"}, {"password", "123456"}, {"role_code", "admin"}})
                .status,
            200);
  const std::string boss = loginAs("boss", "123456");
  expectRefusals({
      {"unknown id", "DELETE", "/api/users/9999", "", 404, "账号不存在"},
      {"built-in admin", "DELETE", userPath("admin"), "", 400, "内置管理员账号不能删除"},
  });
  Answer own = send("DELETE", userPath("boss"), "", boss);
  EXPECT_EQ(own.status, 400);
  EXPECT_EQ(own.body["message"], "不能删除当前登录账号");

  Answer a = send("DELETE", userPath("keeper"), "");
  ASSERT_EQ(a.status, 200) << a.raw.body;
  EXPECT_EQ(a.body["data"]["message"], "账号已删除");
  // The row stays and is only marked, while the sign-in below is refused.
  EXPECT_EQ(scalar("SELECT is_deleted FROM sys_user WHERE username='keeper'"), 1);
  EXPECT_EQ(signInStatus("keeper", kDefaultPassword), 401);
  for (const json& r : send("GET", "/api/users", "").body["data"]) EXPECT_NE(r["username"], "keeper");
  EXPECT_EQ(lastLog(), (json{{"module", "账号管理"}, {"action", "删除"}, {"target", "keeper"}, {"before_val", ""},
                             {"after_val", "已删除"}}));
}

TEST_F(UsersTest, ResetChecksTheLengthFirstAndSetsTheGivenOrDefaultPassword) {
  // The short password is sent to a missing account and still gets 400, so the length is checked
  // before the lookup. Only a valid password gets as far as the 404.
  expectRefusals({
      {"short password before the lookup", "POST", "/api/users/9999/reset-password", json{{"password", "12345"}},
       400, "密码长度不能少于 6 位"},
      {"beyond bcrypt's 72 bytes", "POST", userPath("store", "/reset-password"), json{{"password", kLongPassword}},
       400, "密码长度不能超过 72 字节"},
      {"unknown id", "POST", "/api/users/9999/reset-password", json{{"password", "123456"}}, 404, "账号不存在"},
  });

  Answer a = send("POST", userPath("store", "/reset-password"), json{{"password", "NewPass1"}});
  ASSERT_EQ(a.status, 200) << a.raw.body;
  EXPECT_EQ(a.body["data"]["message"], "密码已重置");
  // The entry records that a reset took place, but not the new password.
  EXPECT_EQ(lastLog(), (json{{"module", "账号管理"}, {"action", "重置密码"}, {"target", "store"}, {"before_val", ""},
                             {"after_val", "已重置"}}));
  EXPECT_EQ(signInStatus("store", "NewPass1"), 200);
  EXPECT_EQ(signInStatus("store", kDefaultPassword), 401);

  // An empty or unreadable body sets the installation's default password.
  for (const json& body : {json("{\"password\":\"\"}"), json(""), json("not json")}) {
    SCOPED_TRACE(body.dump());
    // Sets a different password in every round. Otherwise the default left by the round before
    // would let the sign-in succeed even if this body did nothing.
    ASSERT_EQ(send("POST", userPath("store", "/reset-password"), json{{"password", "Other123"}}).status, 200);
    ASSERT_EQ(send("POST", userPath("store", "/reset-password"), body).status, 200);
    EXPECT_EQ(signInStatus("store", kDefaultPassword), 200);
  }
}

TEST_F(UsersTest, DeletingDisablingOrResettingEndsTheAccountsSessions) {
  // Edits send the whole account, because an empty name or real name is refused.
  auto dispatch = [](json changes) {
    json body = {{"username", "dispatch"}, {"real_name", "调度员"}, {"role_code", "dispatcher"}};
    body.update(changes);
    return body;
  };
  // ends tells whether the account's open sessions must stop working after the request.
  struct Case {
    std::string label;
    std::string method;
    std::string suffix;
    json body;
    bool ends;
  };
  // The deletion has to stay last: the statements that restore the account in each round don't
  // clear is_deleted. A changed name or role leaves sessions open, while disabling, resetting and
  // deleting end them.
  const std::vector<Case> cases = {
      {"real name edited", "PUT", "", dispatch({{"real_name", "改名"}}), false},
      {"role changed", "PUT", "", dispatch({{"role_code", "auditor"}}), false},
      {"disabled", "PUT", "", dispatch({{"status", "停用"}}), true},
      {"password reset", "POST", "/reset-password", json{{"password", "123456"}}, true},
      {"deleted", "DELETE", "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Undoes what the round before changed, so every case starts from an enabled dispatcher with
    // the same name.
    ASSERT_TRUE(db::Exec("UPDATE sys_user SET status='启用',real_name='调度员',role_code='dispatcher' "
                         "WHERE username='dispatch'"));
    // The reset case leaves another password behind. Copying the keeper's hash brings back the
    // shared one that loginAs() uses; a bcrypt hash carries its own salt, so it works for any
    // account.
    ASSERT_TRUE(db::Exec("UPDATE sys_user SET password_hash=(SELECT password_hash FROM sys_user "
                         "WHERE username='keeper') WHERE username='dispatch'"));
    // Two sessions show that all of the account's sessions end, not just one. The keeper's session
    // is the control and must survive every case.
    const std::string first = loginAs("dispatch");
    const std::string second = loginAs("dispatch");
    const std::string other = loginAs("keeper");
    ASSERT_EQ(send(c.method, userPath("dispatch", c.suffix), c.body).status, 200);
    for (const std::string& token : {first, second}) {
      Answer me = send("GET", "/api/auth/me", "", token);
      if (c.ends) {
        EXPECT_EQ(me.status, 401);
        EXPECT_EQ(me.body["message"], kNoSession);
      } else {
        EXPECT_EQ(me.status, 200);
        EXPECT_EQ(me.body["data"]["user"]["real_name"], "调度员");  // the sign-in snapshot
        // Holds after the role change as well: the open session goes on reporting the role it
        // signed in with.
        EXPECT_EQ(me.body["data"]["user"]["role_code"], "dispatcher");
      }
    }
    EXPECT_EQ(send("GET", "/api/auth/me", "", other).status, 200);
  }
}

TEST_F(UsersTest, RolesListParsedPermissions) {
  // Two kinds of unusable value: text that isn't JSON, and a list with an element that isn't text.
  // Both must be listed as empty, so the valid "a" beside the number 1 is dropped too.
  ASSERT_TRUE(db::Exec("UPDATE sys_role SET permissions='not a list' WHERE code='finance'"));
  ASSERT_TRUE(db::Exec("UPDATE sys_role SET permissions='[\"a\",1]' WHERE code='purchaser'"));
  Answer a = send("GET", "/api/roles", "");
  ASSERT_EQ(a.status, 200) << a.raw.body;
  const json& list = a.body["data"];
  ASSERT_EQ(list.size(), 9u);
  EXPECT_EQ(list[0], (json{{"id", 1}, {"code", "admin"}, {"name", "配送经理（管理员）"}, {"permissions", {"*"}}}));
  EXPECT_EQ(list[3]["permissions"], (json{"dashboard.view", "pick.view", "pick.confirm", "pick.shortage"}));
  for (const json& role : list) {
    if (role["code"] == "finance" || role["code"] == "purchaser") {
      EXPECT_EQ(role["permissions"], json::array());
    }
  }
}

TEST_F(UsersTest, RoleEditsAreRefusedOrStoredCompact) {
  // The administrator role is refused even with a broken body, so that check comes before parsing.
  // "[]" is valid JSON but no object, and is refused like unreadable text.
  expectRefusals({
      {"administrator role, before the body is read", "PUT", "/api/roles/admin", "{", 400,
       "管理员角色拥有全部权限，不可修改"},
      {"unknown role", "PUT", "/api/roles/boss", json{{"permissions", json::array()}}, 404, "角色不存在"},
      {"list that is no list", "PUT", "/api/roles/picker", json{{"permissions", "pick.view"}}, 400, kBadBody},
      {"unreadable body", "PUT", "/api/roles/picker", "[]", 400, kBadBody},
  });

  // Read before the edit, since the log entry must carry the old text as before_val.
  const json old = scalar("SELECT permissions FROM sys_role WHERE code='picker'");
  Answer a = send("PUT", "/api/roles/picker", json{{"permissions", {"pick.view", "报表"}}});
  ASSERT_EQ(a.status, 200) << a.raw.body;
  EXPECT_EQ(a.body["data"]["message"], "权限已保存，相关账号重新登录后生效");
  // Stored without spaces and with the Chinese text unescaped. The entry "报表" is accepted just
  // like "pick.view".
  EXPECT_EQ(scalar("SELECT permissions FROM sys_role WHERE code='picker'"), "[\"pick.view\",\"报表\"]");
  // The target is the role's display name, not its code.
  EXPECT_EQ(lastLog(), (json{{"module", "角色权限"}, {"action", "编辑"}, {"target", "拣货员"}, {"before_val", old},
                             {"after_val", "[\"pick.view\",\"报表\"]"}}));

  // A body without the list is accepted and stores the text "null", which the role list then shows
  // as an empty list.
  ASSERT_EQ(send("PUT", "/api/roles/picker", json::object()).status, 200);
  EXPECT_EQ(scalar("SELECT permissions FROM sys_role WHERE code='picker'"), "null");
  EXPECT_EQ(send("GET", "/api/roles", "").body["data"][3]["permissions"], json::array());
}

TEST_F(UsersTest, AnEmptiedRoleReachesItsAccountsAtTheNextSignIn) {
  // Signed in before the edit, so this session keeps its 22 permissions; only the later sign-in
  // gets the empty list.
  const std::string before = loginAs("dispatch");
  ASSERT_EQ(send("PUT", "/api/roles/dispatcher", json{{"permissions", json::array()}}).status, 200);
  EXPECT_EQ(scalar("SELECT permissions FROM sys_role WHERE code='dispatcher'"), "[]");
  EXPECT_EQ(send("GET", "/api/auth/me", "", before).body["data"]["user"]["permissions"].size(), 22u);
  const std::string after = loginAs("dispatch");
  EXPECT_EQ(send("GET", "/api/auth/me", "", after).body["data"]["user"]["permissions"], json::array());
}

TEST_F(UsersTest, AdministrationRoutesCheckTheirOwnPermission) {
  // Must come before the sign-in, because a session keeps the permissions it started with.
  ASSERT_TRUE(db::Exec("UPDATE sys_role SET permissions='[\"setting.view\"]' WHERE code='auditor'"));
  const std::string viewer = loginAs("audit");
  struct Route {
    std::string method;
    std::string path;
    bool allowed;  // with setting.view alone
  };
  // Viewing settings is enough to read accounts, roles and configuration, and also to write the
  // configuration. Backups can't even be listed with it.
  const std::vector<Route> routes = {
      {"GET", "/api/users", true},       {"POST", "/api/users", false},
      {"PUT", "/api/users/2", false},    {"DELETE", "/api/users/2", false},
      {"POST", "/api/users/2/reset-password", false},
      {"GET", "/api/roles", true},       {"PUT", "/api/roles/picker", false},
      {"GET", "/api/config", true},      {"PUT", "/api/config", true},
      {"GET", "/api/backups", false},    {"POST", "/api/backups", false},
      {"POST", "/api/backups/1/restore", false},
  };
  for (const Route& r : routes) {
    SCOPED_TRACE(r.method + " " + r.path);
    // The same "{}" goes to every route. For the refused ones its content doesn't matter, as a 403
    // is expected whatever is sent; the configuration route must accept it as a change of nothing.
    Answer a = send(r.method, r.path, "{}", viewer);
    if (r.allowed) {
      EXPECT_EQ(a.status, 200) << a.raw.body;
    } else {
      EXPECT_EQ(a.status, 403);
      EXPECT_EQ(a.body["message"], "当前账号没有该操作权限");
    }
  }
}

}  // namespace
}  // namespace tv::test
