#pragma once
// A fresh database in a temporary directory and the router over it, called
// in-process. Each test gets its own files; nothing is shared between tests.

#include <gtest/gtest.h>

#include <concepts>
#include <filesystem>
#include <string>

#include "database/database.h"
#include "database/seed.h"
#include "server/router.h"

namespace tv::test {

inline constexpr const char* kAdminPassword = "Admin#2026";
inline constexpr const char* kDefaultPassword = "Passw0rd!";

struct Answer {
  int status = 0;
  json body;  // the parsed JSON body, or null when the body is not JSON
  Response raw;
};

// A temporary directory removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

db::Installation testInstallation();

class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens (or re-opens) the database file of this test.
  void openDatabase(const db::Installation& install = testInstallation());
  void reopenDatabase();

  Answer call(const std::string& method, const std::string& target, const std::string& body = "",
              const std::string& token = "");
  // A JSON body; constrained so that a text body ("" or "not json") picks the overload above.
  template <typename Body>
    requires std::same_as<std::decay_t<Body>, json>
  Answer call(const std::string& method, const std::string& target, Body&& body, const std::string& token = "") {
    return call(method, target, body.dump(), token);
  }
  // Signs in and returns the token; fails the test when sign-in fails.
  std::string loginAs(const std::string& username, const std::string& password = kDefaultPassword);
  std::string adminToken() { return loginAs("admin", kAdminPassword); }

  std::string dbPath() const { return (dir_.path() / "data" / "trevanto.db").string(); }
  const std::filesystem::path& dir() const { return dir_.path(); }

  TempDir dir_;
  std::unique_ptr<Router> router_;
};

// Rows of a query, failing the test on a database error.
json rows(const std::string& sql, const db::Args& args = {});
json scalar(const std::string& sql, const db::Args& args = {});
// Runs an INSERT and returns the new row's id, failing the test on a database error.
int64_t insertRow(const std::string& sql, const db::Args& args = {});

}  // namespace tv::test
