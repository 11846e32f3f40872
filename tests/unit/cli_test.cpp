/*
 * Checks how the program reads its command line, where it places its data folder, and which file
 * permissions that folder and its databases get. The first two tests run tables of inputs against
 * expected results, labelling failures with the input. The environment test changes variables of
 * the whole process, so guards put them back at the end. The permission test works on real files
 * in a temporary directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "shell/cli.h"
#include "shell/datadir.h"
#include "support/api_fixture.h"

namespace tv::shell {
namespace {

// The web and port values are compared only when exit is -1; in refused cases they are fillers.
struct CliCase {
  std::vector<std::string> args;
  int exit;  // -1: parsed
  bool web;
  int64_t port;
};

TEST(CommandLine, AcceptsTheUsualFormsAndRefusesTheRest) {
  const std::vector<CliCase> cases = {
      {{}, -1, false, 17821},
      {{"-web"}, -1, true, 17821},
      {{"--web"}, -1, true, 17821},
      {{"-web=true"}, -1, true, 17821},
      {{"-web=false"}, -1, false, 17821},
      {{"-web=1"}, -1, true, 17821},
      {{"-port", "8080"}, -1, false, 8080},
      {{"-port=8080", "-web"}, -1, true, 8080},
      {{"-port=0", "-web"}, -1, true, 0},
      {{"-web", "rest", "-bogus"}, -1, true, 17821},  // options end at the first non-option
      {{"-web=yes"}, 2, false, 0},
      {{"-port", "abc"}, 2, false, 0},
      {{"-port=8080.5"}, 2, false, 0},
      {{"-port"}, 2, false, 0},
      {{"-verbose"}, 2, false, 0},
      {{"-h"}, 0, false, 0},
  };
  for (const CliCase& c : cases) {
    // The first element stands for the program's name, and the options under test follow it.
    std::vector<std::string> args = {"trevanto"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto parsed = parseCommandLine(args);
    std::string label = ::testing::PrintToString(c.args);
    if (c.exit < 0) {
      // An assertion, not an expectation, because the next lines dereference the result.
      ASSERT_TRUE(parsed) << label;
      EXPECT_EQ(parsed->web, c.web) << label;
      EXPECT_EQ(parsed->port, c.port) << label;
    } else {
      ASSERT_FALSE(parsed) << label;
      // Help ends with status 0 and a wrong option with 2, yet both must carry the usage text with
      // the descriptions of the two options.
      EXPECT_EQ(parsed.error().status, c.exit) << label;
      EXPECT_NE(parsed.error().message.find("仅启动本地 HTTP 服务，便于浏览器调试"), std::string::npos) << label;
      EXPECT_NE(parsed.error().message.find("web 模式监听端口"), std::string::npos) << label;
    }
  }
}

// Restores an environment variable when the scope ends, also after a failed assertion. A variable
// that was unset is unset again, which differs from setting it to an empty text.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    // The value is copied, because a later setenv may invalidate the pointer getenv returned.
    if (const char* v = std::getenv(name)) saved_ = v;
  }
  ~EnvGuard() {
    if (saved_) setenv(name_, saved_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard, as a string literal does.
  const char* name_;
  std::optional<std::string> saved_;
};

// The relative path must be ignored in favour of HOME, and with neither variable set the base is
// the current directory. The guards are created before the first change so that they save the
// original values.
TEST(DataDirectory, PrefersAnAbsoluteXdgConfigHomeThenHome) {
  EnvGuard xdg("XDG_CONFIG_HOME"), home("HOME");
  struct Case {
    const char* xdg;
    const char* home;
    std::string base;
  };
  const std::vector<Case> cases = {
      {"/tmp/cfg", "/home/u", "/tmp/cfg"},
      {"relative/cfg", "/home/u", "/home/u/.config"},
      {nullptr, "/home/u", "/home/u/.config"},
      {nullptr, nullptr, "."},
  };
  for (const Case& c : cases) {
    c.xdg ? setenv("XDG_CONFIG_HOME", c.xdg, 1) : unsetenv("XDG_CONFIG_HOME");
    c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
    EXPECT_EQ(configBase(), c.base) << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
  }
}

// The mask drops the file type bits and keeps the permissions. A missing file gives 0, which fails
// the comparisons with 0600 and 0700.
mode_t modeOf(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// The data, its write-ahead log and backups hold password hashes: only the owner reads them.
TEST(DataDirectory, FolderAndDatabaseFilesAreTheOwnersAloneAlsoWhenTheyExistedBefore) {
  test::TempDir base;
  const std::filesystem::path data = base.path() / "Trevanto" / "data";
  std::filesystem::create_directories(data);
  // The folders and old.db are deliberately opened to others first, so the checks below show that
  // existing permissions are narrowed and not just set at creation.
  std::filesystem::permissions(base.path() / "Trevanto", std::filesystem::perms(0755));
  std::filesystem::permissions(data, std::filesystem::perms(0755));
  { std::ofstream(data / "old.db") << ""; }
  std::filesystem::permissions(data / "old.db", std::filesystem::perms(0644));

  ASSERT_EQ(ensureDataDir(base.path().string()).value(), data.string());
  EXPECT_EQ(modeOf(base.path() / "Trevanto"), 0700u);
  EXPECT_EQ(modeOf(data), 0700u);
  for (const char* name : {"new.db", "old.db"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(db::Open((data / name).string()));
    // The write makes the log file exist. Its mode has to be read before Close, since SQLite
    // normally deletes the log with the last connection.
    ASSERT_TRUE(db::Exec("CREATE TABLE IF NOT EXISTS t(v)"));
    EXPECT_EQ(modeOf(data / name), 0600u);
    EXPECT_EQ(modeOf(data / (std::string(name) + "-wal")), 0600u);
    ASSERT_TRUE(db::Close());
  }
}

}  // namespace
}  // namespace tv::shell
