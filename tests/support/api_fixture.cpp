/*
 * Runs API tests against a router called in-process, over a database file opened anew for each
 * test. SetUp opens the database before building the router, and call turns a method and target
 * into a Request and the Response into an Answer. The free functions go round the API and read or
 * write the database directly.
 */
#include "support/api_fixture.h"

#include <random>

namespace tv::test {

TempDir::TempDir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() / ("trevanto-test-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

// The error_code overload reports failure without throwing, which a destructor must not do.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

db::Installation testInstallation() {
  db::Installation install;
  install.adminPassword = kAdminPassword;
  install.defaultPassword = kDefaultPassword;
  install.centerName = "测试配送中心";
  install.contactPhone = "13800000000";
  return install;
}

void ApiTest::SetUp() {
  // Cleared here and again in TearDown, so a clock fixed by one test does not reach the next.
  db::SetClock({});
  openDatabase();
  router_ = std::make_unique<Router>(NewRouter(ClientTree{}));
}

void ApiTest::TearDown() {
  (void)db::Close();
  db::SetClock({});
}

void ApiTest::openDatabase(const db::Installation& install) {
  auto opened = db::OpenDatabase(dbPath(), install);
  ASSERT_TRUE(opened) << opened.error().message;
}

// The router is kept, so tests can see what survives a reopened database.
void ApiTest::reopenDatabase() {
  ASSERT_TRUE(db::Close());
  openDatabase();
}

Answer ApiTest::call(const std::string& method, const std::string& target, const std::string& body,
                     const std::string& token) {
  Request req;
  req.method = method;
  size_t q = target.find('?');
  // Without a question mark q is npos, and substr then takes the whole target.
  req.path = target.substr(0, q);
  if (q != std::string::npos) req.query = parseQuery(target.substr(q + 1));
  req.body = body;
  if (!token.empty()) req.headers["Authorization"] = "Bearer " + token;
  Answer a;
  a.raw = router_->handle(req);
  a.status = a.raw.status;
  // Parsing does not throw; a body that is not JSON, such as a workbook, becomes null and stays
  // readable in raw.
  a.body = json::parse(a.raw.body, nullptr, false);
  if (a.body.is_discarded()) a.body = nullptr;
  return a;
}

std::string ApiTest::loginAs(const std::string& username, const std::string& password) {
  Answer a = call("POST", "/api/auth/login", json{{"username", username}, {"password", password}}, "");
  EXPECT_EQ(a.status, 200) << username << ": " << a.raw.body;
  if (a.status != 200) return {};
  return a.body["data"]["token"].get<std::string>();
}

json rows(const std::string& sql, const db::Args& args) {
  auto r = db::QueryMaps(sql, args);
  EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message);
  return r ? *r : json::array();
}

// Select a single column: begin() follows the object's key order, not the query's. No row gives
// null.
json scalar(const std::string& sql, const db::Args& args) {
  json r = rows(sql, args);
  return r.empty() ? json() : r[0].begin().value();
}

int64_t insertRow(const std::string& sql, const db::Args& args) {
  auto r = db::Exec(sql, args);
  EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message);
  return r ? r->lastInsertId : 0;
}

}  // namespace tv::test
