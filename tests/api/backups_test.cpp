/*
 * Makes backups through the API, damages or changes data, restores, and compares the database and
 * the files on disk with what they were. The helpers return the catalogue row of a new backup,
 * whose id, path and digest the tests then use. The moment of the copy is central: a backup is
 * copied before its own catalogue row is written, so a restored database does not know the backup
 * it came from.
 */
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/api_fixture.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;

class BackupsTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    admin_ = adminToken();
  }

  // Makes a backup and returns its catalogue row.
  json backup() {
    Answer a = call("POST", "/api/backups", std::string(), admin_);
    EXPECT_EQ(a.status, 200) << a.raw.body;
    EXPECT_EQ(a.body["data"]["message"], "数据库备份成功");
    json found = rows("SELECT * FROM backup_index WHERE file_name=?", {a.body["data"]["file_name"].get<std::string>()});
    EXPECT_EQ(found.size(), 1u);
    // A failed lookup gives a null value, so callers test is_object() before reading fields.
    return found.empty() ? json() : found[0];
  }
  Answer restore(const json& row) {
    return call("POST", "/api/backups/" + std::to_string(row["id"].get<int64_t>()) + "/restore", std::string(), admin_);
  }
  json list() { return call("GET", "/api/backups", std::string(), admin_).body["data"]; }

  // Every table's rows, by table name.
  std::map<std::string, json> everything() {
    std::map<std::string, json> out;
    for (const json& t : rows("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'")) {
      const std::string name = t["name"];
      // Table names come from the schema, so a new table is compared without changes here. Rowid
      // order makes two snapshots comparable and puts the newest log entry last.
      out[name] = rows("SELECT * FROM " + name + " ORDER BY rowid");
    }
    return out;
  }

  fs::path backupDir() const { return dir() / "data" / "backups"; }

  std::string admin_;
};

TEST_F(BackupsTest, RestoreGivesBackExactlyTheBackedUpRowsWhileRequestsGoOn) {
  // Taken before the backup, because the restored data must equal this state and not the one after
  // the backup was logged.
  const std::map<std::string, json> before = everything();
  const json made = backup();
  ASSERT_TRUE(made.is_object());
  const fs::path file = made["file_path"].get<std::string>();
  EXPECT_EQ(file.parent_path(), fs::absolute(backupDir()));
  EXPECT_TRUE(made["file_name"].get<std::string>().starts_with("Trevanto_"));
  EXPECT_EQ(made["size"], static_cast<int64_t>(fs::file_size(file)));
  EXPECT_EQ(made["sha256"].get<std::string>().size(), 64u);
  EXPECT_EQ(rows("SELECT module,action,target,before_val,after_val FROM sys_log ORDER BY id DESC LIMIT 1")[0],
            (json{{"module", "数据库"}, {"action", "备份"}, {"target", made["file_name"]}, {"before_val", ""},
                  {"after_val", std::to_string(made["size"].get<int64_t>()) + " 字节"}}));

  // An added row, a changed value and a emptied table follow the backup, so the restore has to
  // undo all three kinds of change.
  ASSERT_EQ(call("POST", "/api/users", json{{"username", "later"}, {"password", "123456"}, {"role_code", "store"}},
                 admin_)
                .status,
            200);
  ASSERT_EQ(call("PUT", "/api/config", std::string(R"({"order_cutoff":"18:00"})"), admin_).status, 200);
  ASSERT_TRUE(db::Exec("DELETE FROM store"));

  std::atomic<bool> done{false};
  std::vector<int> statuses;
  // The do-while sends at least one request even if the restore finishes first. The status list
  // belongs to this thread until join(), so it needs no lock.
  std::thread reader([&] {
    do {
      statuses.push_back(call("GET", "/api/config", std::string(), admin_).status);
    } while (!done);
  });
  Answer a = restore(made);
  done = true;
  // Joined before the assertion on the restore, since a failed assertion leaves the test and a
  // running thread must not be destroyed.
  reader.join();
  ASSERT_EQ(a.status, 200) << a.raw.body;
  EXPECT_EQ(a.body["data"]["message"], "数据库已恢复，请重新登录确认数据");
  for (int status : statuses) EXPECT_EQ(status, 200);

  std::map<std::string, json> after = everything();
  json& log = after["sys_log"];
  ASSERT_FALSE(log.empty());
  // The restore logs itself in the restored database. That entry is the one expected difference,
  // so it is taken off before the comparison and checked separately.
  const json restoreEntry = log.back();
  log.erase(log.size() - 1);
  EXPECT_EQ(after, before);  // the backup's own catalogue row came after the copy
  EXPECT_EQ(restoreEntry["action"], "恢复");
  EXPECT_EQ(restoreEntry["target"], made["file_name"]);
  EXPECT_EQ(restoreEntry["after_val"], "已用备份恢复数据库");
  EXPECT_TRUE(fs::exists(file));
  // The database that was replaced is kept beside the new one under this suffix.
  EXPECT_TRUE(fs::exists(dbPath() + ".before-restore"));
  EXPECT_EQ(call("GET", "/api/auth/me", std::string(), admin_).status, 200);  // sessions outlive a restore
}

TEST_F(BackupsTest, AChangedMissingOrUnknownBackupIsRefusedAndNothingChanges) {
  const json made = backup();
  ASSERT_TRUE(made.is_object());
  const std::string path = made["file_path"];
  // Written after the backup, so a restore that went through by mistake would bring back the old
  // value.
  ASSERT_TRUE(db::Exec("UPDATE sys_config SET value='changed' WHERE key='manager'"));

  struct Case {
    std::string label;
    std::function<void()> damage;
    std::string target;
    int status;
    std::string message;
  };
  const std::string restorePath = "/api/backups/" + std::to_string(made["id"].get<int64_t>()) + "/restore";
  // The cases run in order on the same file: the first two leave it intact, the third alters it
  // and the last removes it.
  const std::vector<Case> cases = {
      {"unknown id", [] {}, "/api/backups/9999/restore", 404, "备份记录不存在"},
      {"id that is no number", [] {}, "/api/backups/x/restore", 404, "备份记录不存在"},
      {"one byte changed",
       [&] {
         // Opening for both reading and writing keeps the contents, so one byte is overwritten in
         // place and the file size stays the same.
         std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(100);
         f.put('\x7f');
       },
       restorePath, 400, "备份文件校验失败，文件可能已损坏"},
      {"file removed", [&] { fs::remove(path); }, restorePath, 400, "备份文件不存在，无法恢复"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.damage();
    Answer a = call("POST", c.target, std::string(), admin_);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body["message"], c.message);
    EXPECT_EQ(scalar("SELECT value FROM sys_config WHERE key='manager'"), "changed");
  }
  // The catalogue row survives the loss of its file and is listed with a flag.
  EXPECT_EQ(list()[0]["missing"], true);
}

TEST_F(BackupsTest, TwoBackupsInOneSecondAreBothKept) {
  const auto moment = std::chrono::sys_days{std::chrono::December / 21 / 2026} + std::chrono::hours(1) +
                      std::chrono::seconds(5);
  // With the clock standing still both backups get the same time stamp, and the second must take
  // the suffix _2.
  db::SetClock([moment] { return moment; });
  const std::string stamp = "Trevanto_" + db::FormatLocal(moment, "%Y%m%d_%H%M%S");
  const json first = backup();
  const json second = backup();
  ASSERT_TRUE(first.is_object() && second.is_object());
  EXPECT_EQ(first["file_name"], stamp + ".db");
  EXPECT_EQ(second["file_name"], stamp + "_2.db");
  EXPECT_NE(first["sha256"], second["sha256"]);  // the second copy holds the first one's row

  const json listed = list();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["file_name"], second["file_name"]);  // newest first
  for (const json& row : listed) EXPECT_EQ(row["missing"], false);
  // Neither file was overwritten: each still restores under its own digest. The
  // second copy's catalogue holds the first backup's row.
  EXPECT_EQ(restore(second).status, 200);
  // The order matters: the first copy was made with an empty catalogue, so after restoring it the
  // second backup could no longer be found by its id.
  EXPECT_EQ(restore(first).status, 200);
}

TEST_F(BackupsTest, RestoringAnEarlierBackupHidesTheLaterOnes) {
  const json a = backup();
  const json b = backup();
  const json c = backup();
  // The copy of b was made when only a was in the catalogue, so the list shrinks from three rows
  // to one. The files of b and c stay on disk.
  ASSERT_EQ(restore(b).status, 200);
  const json listed = list();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["file_name"], a["file_name"]);
  EXPECT_TRUE(fs::exists(b["file_path"].get<std::string>()));
  EXPECT_TRUE(fs::exists(c["file_path"].get<std::string>()));
}

}  // namespace
}  // namespace tv::test
