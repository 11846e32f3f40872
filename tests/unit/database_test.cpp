/*
 * Exercises the database layer on real SQLite files: how values come back, how transactions end,
 * how a restore swaps the file, and how dates and the clock are turned into text. The fixture
 * opens a new file for each test and closes it afterwards, and the tests use the layer's free
 * functions, which share that one open database. The restore tests first flush the write-ahead log
 * and copy the main file as their backup, then change the live data so that old and new content
 * can be told apart. The date and clock tests need no database.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "database/database.h"
#include "support/api_fixture.h"

namespace tv::db {
namespace {

// The folder "sub" is not created here, so Open has to make it. TearDown closes the database
// before the dir_ member removes the files.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Open(path())); }
  void TearDown() override { (void)Close(); }
  std::string path() const { return (dir_.path() / "sub" / "trevanto.db").string(); }

  test::TempDir dir_;
};

TEST_F(DatabaseTest, RowMapsKeepTheStoredKinds) {
  ASSERT_TRUE(Exec("CREATE TABLE t(a, b, c, d, e)"));
  // The columns have no declared type, so SQLite keeps each value in the kind it was bound as. The
  // first value is 2 to the power 40, so reading 1 below proves that the later column replaced it.
  ASSERT_TRUE(Exec("INSERT INTO t VALUES(?,?,?,?,?)", {int64_t{1} << 40, 2.5, "", nullptr, "文本"}));
  auto rows = QueryMaps("SELECT a, b, c, d, e, 1 AS a FROM t");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  const Row& row = (*rows)[0];
  EXPECT_EQ(row["a"], 1);  // the later column of a repeated name wins
  EXPECT_TRUE(row["b"].is_number_float());
  EXPECT_EQ(row["c"], "");
  EXPECT_TRUE(row["d"].is_null());
  EXPECT_EQ(row["e"], "文本");

  // A query without matches is a success: QueryMaps gives an empty array, while QueryOne gives an
  // empty optional inside a good result. An error would fail the assertions before that.
  auto none = QueryMaps("SELECT * FROM t WHERE a=0");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->dump(), "[]");
  auto one = QueryOne("SELECT * FROM t WHERE a=0");
  ASSERT_TRUE(one);
  EXPECT_FALSE(one->has_value());
}

TEST_F(DatabaseTest, TransactionsCommitOrRollBackWhole) {
  ASSERT_TRUE(Exec("CREATE TABLE t(v)"));
  {
    // This transaction leaves its scope without Commit, so its row 1 must be rolled back and only
    // the 2 of the next block remains.
    auto tx = Begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->Exec("INSERT INTO t VALUES(1)"));
    EXPECT_THROW((void)QueryOne("SELECT 1"), std::logic_error);  // would wait for itself
  }
  {
    auto tx = Begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->Exec("INSERT INTO t VALUES(2)"));
    ASSERT_TRUE(tx->Commit());
  }
  EXPECT_EQ((*QueryMaps("SELECT v FROM t")).dump(), R"([{"v":2}])");
}

TEST_F(DatabaseTest, ABackslashPathOpensTheSameFile) {
  ASSERT_TRUE(Exec("CREATE TABLE t(v)"));
  ASSERT_TRUE(Close());
  std::string windowsForm = path();
  // Turns "/tmp/x/sub/trevanto.db" into a form with backslashes everywhere except the leading
  // slash, which is put back next.
  std::replace(windowsForm.begin(), windowsForm.end(), '/', '\\');
  windowsForm.replace(0, 1, "/");  // keep the path absolute on this system
  ASSERT_TRUE(Open(windowsForm));
  // A count of 1 shows that the existing file was opened, since a newly created one would have no
  // table t.
  auto tables = QueryOne("SELECT COUNT(1) AS n FROM sqlite_master WHERE name='t'");
  ASSERT_TRUE(tables);
  EXPECT_EQ((**tables)["n"], 1);
}

TEST_F(DatabaseTest, RestoreReplacesTheFileOrPutsTheOldOneBack) {
  ASSERT_TRUE(Exec("CREATE TABLE t(v)"));
  ASSERT_TRUE(Exec("INSERT INTO t VALUES('backed up')"));
  // Moves the log's content into the main file. The copy below takes only that file and could
  // otherwise miss the row.
  ASSERT_TRUE(ExecScript("PRAGMA wal_checkpoint(TRUNCATE)"));
  const std::string backup = (dir_.path() / "backup.db").string();
  std::filesystem::copy_file(path(), backup);
  ASSERT_TRUE(Exec("UPDATE t SET v='changed'"));

  auto missing = Restore((dir_.path() / "nope.db").string());
  EXPECT_FALSE(missing);
  EXPECT_EQ((*QueryOne("SELECT v FROM t"))->at("v"), "changed");  // still open, old content

  ASSERT_TRUE(Restore(backup));
  EXPECT_EQ((*QueryOne("SELECT v FROM t"))->at("v"), "backed up");
  // A successful restore leaves the replaced database beside the live file, and the path in use
  // does not change.
  EXPECT_TRUE(std::filesystem::exists(path() + ".before-restore"));
  EXPECT_EQ(Path(), path());
}

// An older safety copy must never be put over the live file.
TEST_F(DatabaseTest, RestoreStopsWhenItCannotWriteItsOwnSafetyCopy) {
  ASSERT_TRUE(Exec("CREATE TABLE t(v)"));
  ASSERT_TRUE(Exec("INSERT INTO t VALUES('week old')"));
  ASSERT_TRUE(ExecScript("PRAGMA wal_checkpoint(TRUNCATE)"));
  const std::string backup = (dir_.path() / "backup.db").string();
  std::filesystem::copy_file(path(), backup);
  // This stale copy holds 'week old', so the content read after a failed restore tells whether it
  // was wrongly put back.
  std::filesystem::copy_file(path(), path() + ".before-restore");
  ASSERT_TRUE(Exec("UPDATE t SET v='live'"));
  // A folder in the way of the copy's temporary file, which its clean-up cannot remove.
  std::filesystem::create_directories(path() + ".before-restore.tmp/keep");

  // A missing source and a good backup must both fail here, and in both cases the open database
  // must still answer with 'live'.
  for (const std::string& source : {(dir_.path() / "nope.db").string(), backup}) {
    SCOPED_TRACE(source);
    EXPECT_FALSE(Restore(source));
    EXPECT_EQ((*QueryOne("SELECT v FROM t"))->at("v"), "live");
  }
}

TEST_F(DatabaseTest, RestoreWaitsForARunningTransaction) {
  ASSERT_TRUE(Exec("CREATE TABLE t(v)"));
  ASSERT_TRUE(ExecScript("PRAGMA wal_checkpoint(TRUNCATE)"));
  const std::string backup = (dir_.path() / "backup.db").string();
  std::filesystem::copy_file(path(), backup);

  // The transaction begins before the thread starts, so Restore is certain to meet it open.
  auto tx = Begin();
  ASSERT_TRUE(tx);
  std::atomic<bool> restored{false};
  std::thread restorer([&] {
    EXPECT_TRUE(Restore(backup));
    restored = true;
  });
  ASSERT_TRUE(tx->Exec("INSERT INTO t VALUES(1)"));
  // The pause gives the other thread time to reach Restore. If that thread is slow the flag is
  // still false, so the delay cannot make the test fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(restored.load());
  ASSERT_TRUE(tx->Commit());
  restorer.join();
  // The inserted row was committed, but the restore ran after it and brought back the backup's
  // empty table, hence 0.
  EXPECT_EQ((*QueryOne("SELECT COUNT(1) AS n FROM t"))->at("n"), 0);
}

// Reads one integer both outside and inside a transaction. A query without rows gives 0, whereas a
// faulty statement gives an error, so the two stay distinguishable.
TEST_F(DatabaseTest, QueryIntReadsACountOnBothPaths) {
  ASSERT_TRUE(Exec("CREATE TABLE t(v)"));
  ASSERT_TRUE(Exec("INSERT INTO t VALUES(1),(2),(3)"));
  EXPECT_EQ(QueryInt("SELECT COUNT(1) FROM t WHERE v>?", {1}).value(), 2);
  EXPECT_EQ(QueryInt("SELECT v FROM t WHERE v>9").value(), 0);  // no row
  auto tx = Begin();
  ASSERT_TRUE(tx);
  ASSERT_TRUE(tx->Exec("INSERT INTO t VALUES(4)"));
  // The sum is 1+2+3+4, so the transaction sees its own uncommitted row.
  EXPECT_EQ(tx->QueryInt("SELECT SUM(v) FROM t").value(), 10);
  EXPECT_FALSE(tx->QueryInt("SELECT nope FROM t"));
}

TEST(DateTexts, StrictFormsAndCalendarArithmetic) {
  struct Case {
    const char* text;
    bool date;
    bool month;
  };
  // The year 2028 is a leap year and 2026 is not, which decides the two 29 February cases. Missing
  // zeros, a leading space and full-width digits are refused as well.
  const std::vector<Case> cases = {
      {"2026-12-31", true, false}, {"2028-02-29", true, false}, {"2026-02-29", false, false},
      {"2026-1-05", false, false}, {"2026-13-01", false, false}, {"2026-04-31", false, false},
      {"2026-12", false, true},    {"2026-00", false, false},    {"2026-3", false, false},
      {" 2026-12", false, false},  {"２０２６-12", false, false}, {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsDate(c.text), c.date);
    EXPECT_EQ(IsMonth(c.text), c.month);
  }
  EXPECT_EQ(AddDays("2026-12-31", 1), "2027-01-01");
  EXPECT_EQ(AddDays("2028-03-01", -1), "2028-02-29");
  EXPECT_EQ(AddDays("2026-05-10", 0), "2026-05-10");
  EXPECT_EQ(MonthOf("2026-12-21 08:05:00"), "2026-12");
}

TEST(TimeTexts, ComeFromTheSettableClock) {
  // The C library takes up the new zone only after tzset. The clock below gives 00:05 UTC, which
  // is 08:05 in Shanghai.
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  SetClock([] { return std::chrono::sys_days{std::chrono::December / 21 / 2026} + std::chrono::minutes(5); });
  EXPECT_EQ(Now(), "2026-12-21 08:05:00");
  EXPECT_EQ(Today(), "2026-12-21");
  // An empty function ends the fixed time, which would otherwise reach later tests in the process.
  // The length 19 is that of "2026-12-21 08:05:00".
  SetClock({});
  EXPECT_EQ(Now().size(), 19u);
}

}  // namespace
}  // namespace tv::db
