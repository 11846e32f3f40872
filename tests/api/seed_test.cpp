/*
 * Checks what opening a database sets up on a first start and what it leaves alone on a later one.
 * The tests read the rows the fixture's installation created, sign in with its passwords, or close
 * that database and open a new one with altered settings. A restart may add rows that are missing
 * but must keep whatever was edited.
 */
#include <sys/stat.h>

#include <fstream>

#include "support/api_fixture.h"

namespace tv::test {
namespace {

using SeedTest = ApiTest;

TEST_F(SeedTest, CreatesTheSchemaRolesAccountsAndSettings) {
  // SQLite's own tables are left out of the count. Adding a table or an index to the schema means
  // raising the figures here.
  EXPECT_EQ(scalar("SELECT COUNT(1) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"), 29);
  EXPECT_EQ(scalar("SELECT COUNT(1) FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%'"), 42);

  EXPECT_EQ(scalar("SELECT COUNT(1) FROM sys_role"), 9);
  EXPECT_EQ(scalar("SELECT permissions FROM sys_role WHERE code='admin'"), R"(["*"])");
  EXPECT_EQ(scalar("SELECT permissions FROM sys_role WHERE code='picker'"),
            R"(["dashboard.view","pick.view","pick.confirm","pick.shortage"])");

  // Sorted by id, so the indexes below follow the order in which the accounts were created.
  json accounts = rows("SELECT username, real_name, role_code, line_id, store_id, status FROM sys_user ORDER BY id");
  ASSERT_EQ(accounts.size(), 9u);
  EXPECT_EQ(accounts[4]["username"], "driver");
  // The driver account has to carry the name of the first seeded driver and that driver's line,
  // and the next account is bound to store 1.
  EXPECT_EQ(accounts[4]["real_name"], db::kDriverNames[0]);
  EXPECT_EQ(accounts[4]["line_id"], 1);
  EXPECT_EQ(accounts[5]["store_id"], 1);
  for (const json& a : accounts) EXPECT_EQ(a["status"], "启用");

  EXPECT_EQ(scalar("SELECT COUNT(1) FROM sys_config WHERE group_name='系统参数'"), 20);
  EXPECT_EQ(scalar("SELECT value FROM sys_config WHERE key='center_name'"), "测试配送中心");
  EXPECT_EQ(scalar("SELECT value FROM sys_config WHERE key='order_cutoff'"), "16:00");
  // The hash sits in another group, so it stays out of the 20 settings counted above. The prefix
  // marks a bcrypt hash of cost 10.
  json hidden = rows("SELECT value, group_name FROM sys_config WHERE key=?", {db::kDefaultPasswordHashKey});
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_NE(hidden[0]["group_name"], "系统参数");
  EXPECT_TRUE(hidden[0]["value"].get<std::string>().starts_with("$2b$10$"));
}

TEST_F(SeedTest, EveryAccountSignsInWithItsInstallationPassword) {
  for (const char* name : {"dispatch", "keeper", "picker", "driver", "store", "finance", "purchase", "audit"}) {
    EXPECT_FALSE(loginAs(name).empty()) << name;
  }
  EXPECT_FALSE(adminToken().empty());
  // The administrator has a password of its own, so the one shared by the other accounts must be
  // refused.
  EXPECT_EQ(call("POST", "/api/auth/login", json{{"username", "admin"}, {"password", kDefaultPassword}}, "").status,
            401);
}

TEST_F(SeedTest, TheStoreAccountReadsTheGoodsItOrdersButNotTheStoreRegister) {
  const std::string store = loginAs("store");
  Answer skus = call("GET", "/api/skus?page_size=200", "", store);
  EXPECT_EQ(skus.status, 200);
  // The total counts all goods not deleted, whatever the page size. The store role may view goods
  // but has no right to the store register, hence the 403 below.
  EXPECT_EQ(skus.body["data"]["total"], scalar("SELECT COUNT(1) FROM sku WHERE is_deleted=0"));
  EXPECT_EQ(call("GET", "/api/stores", "", store).status, 403);
}

TEST_F(SeedTest, ASecondStartChangesNothingAndKeepsEdits) {
  // Two edits that must survive, then a deleted setting and a deleted role that must come back,
  // and last all accounts marked as deleted.
  ASSERT_TRUE(db::Exec("UPDATE sys_config SET value='17:30' WHERE key='order_cutoff'"));
  ASSERT_TRUE(db::Exec("UPDATE sys_role SET permissions='[\"order.view\"]' WHERE code='dispatcher'"));
  ASSERT_TRUE(db::Exec("DELETE FROM sys_config WHERE key='crate_deposit'"));
  ASSERT_TRUE(db::Exec("DELETE FROM sys_role WHERE code='auditor'"));
  ASSERT_TRUE(db::Exec("UPDATE sys_user SET is_deleted=1"));
  // Taken after the accounts were marked, so the comparison also proves that the restart did not
  // revive them.
  const json before = rows("SELECT * FROM sys_user ORDER BY id");

  reopenDatabase();

  EXPECT_EQ(scalar("SELECT value FROM sys_config WHERE key='order_cutoff'"), "17:30");
  EXPECT_EQ(scalar("SELECT permissions FROM sys_role WHERE code='dispatcher'"), R"(["order.view"])");
  EXPECT_EQ(scalar("SELECT value FROM sys_config WHERE key='crate_deposit'"), "20");
  EXPECT_EQ(scalar("SELECT COUNT(1) FROM sys_role WHERE code='auditor'"), 1);
  EXPECT_EQ(rows("SELECT * FROM sys_user ORDER BY id"), before);  // deleted accounts still count
}

TEST_F(SeedTest, MissingPasswordsAreMadeUpAndWrittenToAPrivateFile) {
  // The open database has to be closed before another one can take its place.
  ASSERT_TRUE(db::Close());
  TempDir other;
  // The "data" directory does not exist yet, so opening the database must create it. The password
  // file is expected beside the database.
  const std::string path = (other.path() / "data" / "trevanto.db").string();
  db::Installation install = testInstallation();
  // Only the administrator's password is missing; the default one is still supplied, and the file
  // must list it as well.
  install.adminPassword.reset();
  auto report = db::OpenDatabase(path, install);
  ASSERT_TRUE(report) << report.error().message;
  ASSERT_EQ(report->passwordFile, (other.path() / "data" / "initial-passwords.txt").string());

  struct stat st{};
  ASSERT_EQ(stat(report->passwordFile.c_str(), &st), 0);
  // The mask drops the file type bits; what remains must allow reading and writing to the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  std::ifstream in(report->passwordFile);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = text.find("admin: ");
  ASSERT_NE(at, std::string::npos);
  // "admin: " is 7 characters long, and the 16 after it are the password. A shorter one would pull
  // in the line break and fail the alphabet check, and a longer one would be cut and fail the
  // login.
  const std::string admin = text.substr(at + 7, 16);
  // The alphabet omits I, O, l, 0 and 1, which are easily confused when copied by hand.
  EXPECT_EQ(admin.find_first_not_of("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789"), std::string::npos);
  EXPECT_NE(text.find(kDefaultPassword), std::string::npos);
  EXPECT_FALSE(loginAs("admin", admin).empty());
}

TEST_F(SeedTest, ATooShortDefaultPasswordStopsTheFirstStart) {
  ASSERT_TRUE(db::Close());
  TempDir other;
  db::Installation install = testInstallation();
  // Five characters are too few. Opening must fail with a message naming the default account
  // password, not carry on with a weak one.
  install.defaultPassword = "12345";
  auto report = db::OpenDatabase((other.path() / "trevanto.db").string(), install);
  ASSERT_FALSE(report);
  EXPECT_NE(report.error().message.find("默认账号密码"), std::string::npos);
}

}  // namespace
}  // namespace tv::test
