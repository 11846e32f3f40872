#pragma once
// First-run data: roles, accounts, settings and the demonstration data set.

#include <optional>
#include <string>

#include "database/database.h"

namespace tv::db {

// What the installation chooses; read once at start-up.
struct Installation {
  std::optional<std::string> adminPassword;    // a random one when absent
  std::optional<std::string> defaultPassword;  // a random one when absent
  std::string centerName = "鹊程配送中心";
  std::string contactPhone;

  static Installation FromEnvironment();
};

// The file beside the database that holds random initial passwords, written once on the first start.
inline constexpr const char* kInitialPasswordsFile = "initial-passwords.txt";

struct SeedReport {
  // Set when random initial passwords were made and written to this file.
  std::string passwordFile;
};

// The hidden setting that keeps the bcrypt hash of the default account
// password, for resets without a given password. Outside "系统参数", so the
// settings endpoints neither list nor write it.
inline constexpr const char* kDefaultPasswordHashKey = "default_password_hash";
inline constexpr const char* kSettingsGroup = "系统参数";

// The six demonstration drivers, SJ-01 to SJ-06. The "driver" account carries the first name.
inline constexpr const char* kDriverNames[6] = {"陈建国", "林志强", "黄伟明", "吴海涛", "周永福", "郑国华"};

// Opens the database file, applies the schema and fills what is missing, all
// first-run rows in one transaction.
Result<SeedReport> OpenDatabase(const std::string& path, const Installation& install);

}  // namespace tv::db
