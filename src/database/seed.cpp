/*
 * Fills a freshly opened database with its starting rows: roles, sign-in accounts, settings and
 * the demonstration data. OpenDatabase opens the file and hands over to seed, which hashes the
 * first passwords, then writes all rows in one transaction and commits last. A table without
 * accounts decides whether passwords are chosen and accounts inserted; roles and settings are
 * checked row by row at each start, so a missing one is added and an existing one stays as it is.
 * Errors travel back as Result values, and an early return skips the commit.
 */
#include "database/seed.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "database/crypto.h"
#include "database/demo.h"

namespace tv::db {
namespace {

struct Role {
  const char* code;
  const char* name;
  // Stored in sys_role as the text of a JSON array, the form parsePermissions in the server reads
  // back.
  std::vector<const char*> permissions;
};

const std::vector<Role>& roles() {
  static const std::vector<Role> list = {
      {"admin", "配送经理（管理员）", {"*"}},
      {"dispatcher", "调度员",
       {"dashboard.view", "store.view", "order.view", "order.approve", "wave.view", "wave.generate",
        "task.view", "task.assign", "pick.view", "load.view", "load.verify", "load.dispatch",
        "track.view", "track.punch", "track.handle", "sign.view", "crate.view", "vehicle.view",
        "driver.view", "line.view", "report.view", "report.export"}},
      {"warehouse", "仓管员",
       {"dashboard.view", "stock.view", "stock.in", "stock.out", "stock.check", "stock.export",
        "sku.view", "pick.view", "pick.confirm", "pick.shortage", "load.view", "load.verify",
        "crate.view", "crate.return", "report.view"}},
      {"picker", "拣货员", {"dashboard.view", "pick.view", "pick.confirm", "pick.shortage"}},
      {"driver", "配送司机",
       {"dashboard.view", "task.view", "load.view", "load.dispatch", "track.view", "track.punch",
        "sign.view"}},
      // A store picks the goods of its orders from the SKU register, so it reads that register; its
      // sign-off lists the tasks in delivery and reads their waves for the expected pieces.
      {"store", "门店收货员",
       {"dashboard.view", "order.view", "order.create", "order.edit", "order.delete", "sku.view",
        "task.view", "wave.view", "track.view", "sign.view", "sign.create", "crate.view", "crate.return",
        "freight.view"}},
      {"finance", "财务结算",
       {"dashboard.view", "freight.view", "freight.generate", "freight.reconcile", "freight.payment",
        "freight.export", "sign.view", "diff.handle", "order.view", "task.view", "report.view",
        "report.export"}},
      {"purchaser", "商品采购",
       {"dashboard.view", "sku.view", "sku.edit", "sku.export", "stock.view", "report.view"}},
      {"auditor", "审计（只读）",
       {"dashboard.view", "store.view", "order.view", "wave.view", "task.view", "pick.view",
        "load.view", "track.view", "sign.view", "crate.view", "stock.view", "sku.view",
        "vehicle.view", "driver.view", "freight.view", "report.view", "report.export", "log.view"}},
  };
  return list;
}

struct Account {
  const char* username;
  const char* realName;
  const char* roleCode;
  // 0 means no line, and likewise no store below; buildUser then leaves the matching name empty.
  int64_t lineId;
  int64_t storeId;
  bool admin;
};

const std::vector<Account>& accounts() {
  static const std::vector<Account> list = {
      {"admin", "系统管理员", "admin", 0, 0, true},
      {"dispatch", "调度员", "dispatcher", 0, 0, false},
      {"keeper", "仓管员", "warehouse", 0, 0, false},
      {"picker", "拣货员", "picker", 0, 0, false},
      {"driver", kDriverNames[0], "driver", 1, 0, false},
      {"store", "城东店收货员", "store", 0, 1, false},
      {"finance", "财务结算", "finance", 0, 0, false},
      {"purchase", "商品采购", "purchaser", 0, 0, false},
      {"audit", "外聘审计", "auditor", 0, 0, false},
  };
  return list;
}

// Built anew per call, unlike the two lists above, because the centre name and phone come from the
// installation. Numbers are kept as text too.
std::vector<std::pair<const char*, std::string>> settings(const Installation& install) {
  return {
      {"center_name", install.centerName},
      {"credit_code", "91440900XXXXXXXXXX"},
      {"warehouse_area", "6,800 ㎡（冷藏 800 ㎡）"},
      {"manager", "澄岭"},
      {"contact_phone", install.contactPhone},
      {"order_cutoff", "16:00"},
      {"cold_temp_min", "0"},
      {"cold_temp_max", "4"},
      {"frozen_temp_max", "-18"},
      {"ontime_tolerance", "30"},
      {"crate_deposit", "20"},
      {"freight_base_city", "80"},
      {"freight_base_county", "160"},
      {"freight_mileage_fee", "2.4"},
      {"freight_qty_fee", "0.35"},
      {"cold_surcharge_refrigerated", "0.15"},
      {"cold_surcharge_frozen", "0.25"},
      {"backup_keep_days", "30"},
      {"temp_layer_options", "常温,冷藏,冷冻"},
      {"sku_category_options", "乳品,饮料,粮油,冷冻食品,日化,生鲜"},
  };
}

// The hashes of the first accounts, made before the transaction because bcrypt is slow.
struct AccountSecrets {
  std::string adminHash;
  std::string defaultHash;
  std::string passwordFileText;  // non-empty when a password was made up here
};

// Returns a random password when none was given, so the length checks apply just to a given one.
// Both limits count bytes, not characters: a Chinese character takes three in UTF-8, so two of
// them already meet a minimum of 6.
Result<std::string> choosePassword(const std::optional<std::string>& given, const char* label,
                                   size_t minBytes) {
  if (!given) return RandomPassword(16);
  if (given->size() < minBytes) {
    return std::unexpected(Error{std::string(label) + "至少需要 " + std::to_string(minBytes) + " 个字符"});
  }
  // bcrypt takes in no more than 72 bytes, so a longer password is refused rather than cut.
  if (given->size() > kMaxPasswordBytes) {
    return std::unexpected(Error{std::string(label) + "长度不能超过 72 字节"});
  }
  return *given;
}

Result<AccountSecrets> prepareSecrets(const Installation& install) {
  auto admin = choosePassword(install.adminPassword, "管理员初始密码", 1);
  if (!admin) return std::unexpected(admin.error());
  auto deflt = choosePassword(install.defaultPassword, "默认账号密码", 6);
  if (!deflt) return std::unexpected(deflt.error());
  auto adminHash = HashPassword(*admin);
  if (!adminHash) return std::unexpected(adminHash.error());
  auto defaultHash = HashPassword(*deflt);
  if (!defaultHash) return std::unexpected(defaultHash.error());

  AccountSecrets s{*adminHash, *defaultHash, ""};
  // One missing password is enough to produce the text, and it then lists both, including the one
  // that was given.
  if (!install.adminPassword || !install.defaultPassword) {
    s.passwordFileText = "鹊程 Trevanto 初始密码（首次登录后请修改）\n"
                         "admin: " + *admin + "\n"
                         "其他账号: " + *deflt + "\n";
  }
  return s;
}

// Written with mode 0600 from the start, so the passwords are never readable by others.
Result<void> writePrivateFile(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(Error{"无法写入初始密码文件 " + path});
  // The mode passed to open counts only when the file is created; a file left from an earlier run
  // keeps its old mode until this call.
  fchmod(fd, 0600);
  // A short write counts as a failure, since half a password file would be useless.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // close stands first in the expression so that the descriptor is released even after a failed
  // write.
  ok = (::close(fd) == 0) && ok;
  if (!ok) return std::unexpected(Error{"无法写入初始密码文件 " + path});
  return {};
}

// Drops the ExecResult of a statement whose caller needs just success or the error.
Result<void> check(Result<ExecResult> r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

Result<void> seedRoles(Tx& tx, const std::string& now) {
  for (const Role& role : roles()) {
    // Counts rows marked as deleted too, so a role that was removed this way does not come back at
    // the next start.
    auto n = tx.QueryInt("SELECT COUNT(1) FROM sys_role WHERE code=?", {role.code});
    if (!n) return std::unexpected(n.error());
    if (*n > 0) continue;
    auto r = tx.Exec(
        "INSERT INTO sys_role(code,name,permissions,created_at,updated_at) VALUES(?,?,?,?,?)",
        {role.code, role.name, json(role.permissions).dump(), now, now});
    if (!r) return std::unexpected(r.error());
  }
  return {};
}

// Expects an empty sys_user. Accounts other than admin share one hash, and that same hash is kept
// in sys_config for later password resets.
Result<void> seedAccounts(Tx& tx, const AccountSecrets& secrets, const std::string& now) {
  for (const Account& a : accounts()) {
    auto r = tx.Exec(
        "INSERT INTO sys_user(username,password_hash,real_name,role_code,line_id,store_id,status,"
        "created_at,updated_at) VALUES(?,?,?,?,?,?,'启用',?,?)",
        {a.username, a.admin ? secrets.adminHash : secrets.defaultHash, a.realName, a.roleCode,
         a.lineId, a.storeId, now, now});
    if (!r) return std::unexpected(r.error());
  }
  return check(tx.Exec("INSERT OR IGNORE INTO sys_config(key,value,group_name,updated_at) VALUES(?,?,'',?)",
                       {kDefaultPasswordHashKey, secrets.defaultHash, now}));
}

Result<void> seedSettings(Tx& tx, const Installation& install, const std::string& now) {
  for (const auto& [key, value] : settings(install)) {
    auto r = tx.Exec(
        "INSERT INTO sys_config(key,value,group_name,updated_at) VALUES(?,?,?,?) "
        "ON CONFLICT(key) DO NOTHING",
        {key, value, kSettingsGroup, now});
    if (!r) return std::unexpected(r.error());
  }
  return {};
}

Result<SeedReport> seed(const Installation& install) {
  auto existing = QueryInt("SELECT EXISTS(SELECT 1 FROM sys_user)");
  if (!existing) return std::unexpected(existing.error());
  // Rows marked as deleted count as accounts here, so deleting users that way does not bring the
  // first accounts back.
  const bool firstAccounts = *existing == 0;

  // Stays empty on later starts, which skips both the slow hashing and the account rows.
  std::optional<AccountSecrets> secrets;
  if (firstAccounts) {
    auto s = prepareSecrets(install);
    if (!s) return std::unexpected(s.error());
    secrets = std::move(*s);
  }

  const SeedTime time = SeedTime::At(CurrentTime());
  const std::string& now = time.now;
  // Sits beside the database: /data/trevanto.db gives /data/initial-passwords.txt.
  const std::string passwordFile =
      (std::filesystem::path(Path()).parent_path() / kInitialPasswordsFile).string();
  auto tx = Begin();
  if (!tx) return std::unexpected(tx.error());
  if (auto r = seedRoles(*tx, now); !r) return std::unexpected(r.error());
  if (secrets) {
    if (auto r = seedAccounts(*tx, *secrets, now); !r) return std::unexpected(r.error());
  }
  if (auto r = seedSettings(*tx, install, now); !r) return std::unexpected(r.error());
  if (auto r = seedDemo(*tx, time); !r) return std::unexpected(r.error());

  SeedReport report;
  // The file is written before the commit. If writing fails, the accounts are not committed
  // either, so nobody ends up with random passwords that were never recorded. If the commit fails
  // instead, the file stays behind, and a later run that makes new passwords overwrites it.
  if (secrets && !secrets->passwordFileText.empty()) {
    report.passwordFile = passwordFile;
    if (auto r = writePrivateFile(report.passwordFile, secrets->passwordFileText); !r) {
      return std::unexpected(r.error());
    }
  }
  if (auto r = tx->Commit(); !r) return std::unexpected(r.error());
  return report;
}

// An empty variable counts as absent.
std::optional<std::string> envText(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  // Copied at once, because the memory getenv points to may change with a later change of the
  // environment.
  return std::string(v);
}

}  // namespace

// An absent password stays unset, which makes choosePassword draw a random one; an absent name or
// phone keeps the default of the struct.
Installation Installation::FromEnvironment() {
  Installation install;
  install.adminPassword = envText("TREVANTO_ADMIN_PASSWORD");
  install.defaultPassword = envText("TREVANTO_DEFAULT_PASSWORD");
  if (auto name = envText("TREVANTO_CENTER_NAME")) install.centerName = *name;
  if (auto phone = envText("TREVANTO_CONTACT_PHONE")) install.contactPhone = *phone;
  return install;
}

Result<SeedReport> OpenDatabase(const std::string& path, const Installation& install) {
  // Must come first: seed receives no handle and works on the database opened here.
  if (auto r = Open(path); !r) return std::unexpected(r.error());
  return seed(install);
}

}  // namespace tv::db
