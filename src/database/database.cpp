/*
 * Runs SQL for the whole process over one shared SQLite connection and returns rows as JSON. A
 * plain call takes the handle lock shared and the connection lock for its single statement, then
 * goes through the statement cache, binding and stepping. A transaction keeps both locks from
 * Begin until Commit or its destruction, so other threads' statements wait for it. Opening,
 * closing and restoring take the handle lock exclusively, because they replace the connection
 * itself. The last part supplies a replaceable clock and checks and shifts dates kept as
 * YYYY-MM-DD text.
 */
#include "database/database.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <unordered_map>

#include "database/schema.h"

namespace tv::db {
namespace {

namespace fs = std::filesystem;

// Prepared statements by their text; only touched while holding the connection.
class StatementCache {
 public:
  // When the limit is reached the whole cache is dropped, not one entry. That is possible because
  // a new statement is fetched only when no other is in use on the connection.
  static constexpr size_t kLimit = 512;

  ~StatementCache() { clear(); }

  Result<sqlite3_stmt*> get(sqlite3* conn, std::string_view sql) {
    if (auto it = stmts_.find(std::string(sql)); it != stmts_.end()) return it->second;
    if (stmts_.size() >= kLimit) clear();
    sqlite3_stmt* stmt = nullptr;
    // No tail pointer is passed, so only the first statement of the text is compiled; texts with
    // several statements go through execScriptLocked().
    if (sqlite3_prepare_v3(conn, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &stmt, nullptr) != SQLITE_OK) {
      return std::unexpected(Error{sqlite3_errmsg(conn)});
    }
    // SQLite reports success with a null statement for text that holds only blanks or comments.
    // Caching that null would hand it to every later caller.
    if (stmt == nullptr) return std::unexpected(Error{"empty statement"});
    stmts_.emplace(std::string(sql), stmt);
    return stmt;
  }

  void clear() {
    for (auto& [sql, stmt] : stmts_) sqlite3_finalize(stmt);
    stmts_.clear();
  }

 private:
  std::unordered_map<std::string, sqlite3_stmt*> stmts_;
};

// Code that needs both locks takes handleLock before connLock. Reversing the order anywhere could
// make two threads wait for each other.
struct Module {
  std::shared_mutex handleLock;  // guards conn and path
  sqlite3* conn = nullptr;
  std::string path;
  std::mutex connLock;  // the connection itself: one statement or one transaction at a time
  StatementCache cache;
  StatementObserver observer;  // set and called with the connection held
};

// A function-local static is built on first use, and the language makes that safe when several
// threads arrive together.
Module& module() {
  static Module m;
  return m;
}

// Set by Begin() and cleared by State::release(), so that plainAccess() can refuse a call that
// would wait for this thread's own lock. As it belongs to the thread, a transaction must end on
// the thread that began it.
thread_local bool tHoldsTx = false;

// Resets and unbinds a cached statement on every path out of a call.
struct StatementUse {
  sqlite3_stmt* stmt;
  ~StatementUse() {
    // The reset ends the read a half-stepped query still holds open. Clearing the bindings drops
    // pointers into the caller's arguments and leaves no old value for a later call that binds
    // fewer.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
};

// Text is bound without a copy (SQLITE_STATIC), so args must stay alive until the statement has
// been reset. The callers in this file step and reset within the same call that received args.
Result<sqlite3_stmt*> prepare(Module& m, std::string_view sql, const Args& args) {
  if (m.observer) m.observer(sql, args);
  auto stmt = m.cache.get(m.conn, sql);
  if (!stmt) return stmt;
  for (size_t i = 0; i < args.size(); ++i) {
    // SQLite numbers parameters from 1, the vector from 0.
    int index = static_cast<int>(i) + 1;
    int rc = std::visit(
        [&](const auto& v) -> int {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::nullptr_t>) return sqlite3_bind_null(*stmt, index);
          else if constexpr (std::is_same_v<T, int64_t>) return sqlite3_bind_int64(*stmt, index, v);
          else if constexpr (std::is_same_v<T, double>) return sqlite3_bind_double(*stmt, index, v);
          else return sqlite3_bind_text(*stmt, index, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
        },
        args[i].value);
    // Reached, for example, when there are more arguments than placeholders. The callers create
    // their StatementUse only after success, so the partly bound statement has to be cleaned here.
    if (rc != SQLITE_OK) {
      sqlite3_reset(*stmt);
      sqlite3_clear_bindings(*stmt);
      return std::unexpected(Error{sqlite3_errmsg(m.conn)});
    }
  }
  return stmt;
}

json columnValue(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER: return static_cast<int64_t>(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT: return sqlite3_column_double(stmt, i);
    case SQLITE_NULL: return nullptr;
    default: {
      // The text is fetched before its byte count, because the fetch may convert the value and
      // change its length. The explicit length keeps embedded zero bytes, and blobs take this path
      // too.
      auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      return std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
    }
  }
}

// The caller must hold the connection. An error in the middle of the rows discards those already
// collected.
Result<Rows> queryLocked(Module& m, std::string_view sql, const Args& args, bool firstOnly) {
  auto stmt = prepare(m, sql, args);
  if (!stmt) return std::unexpected(stmt.error());
  StatementUse use{*stmt};
  Rows rows = json::array();
  int columns = sqlite3_column_count(*stmt);
  for (;;) {
    int rc = sqlite3_step(*stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return std::unexpected(Error{sqlite3_errmsg(m.conn)});
    Row row = json::object();
    // Rows are keyed by column name: when a join yields the same name twice, the later column
    // overwrites the earlier, so such columns need an alias.
    for (int i = 0; i < columns; ++i) row[sqlite3_column_name(*stmt, i)] = columnValue(*stmt, i);
    rows.push_back(std::move(row));
    // Leaving early is fine because StatementUse resets the unfinished statement.
    if (firstOnly) break;
  }
  return rows;
}

Result<void> eachLocked(Module& m, std::string_view sql, const Args& args, const RowCallback& onRow) {
  auto stmt = prepare(m, sql, args);
  if (!stmt) return std::unexpected(stmt.error());
  StatementUse use{*stmt};
  // One view serves all rows, as it reads whatever row the statement currently stands on. What
  // onRow takes from it as a string_view must be copied if it is needed after the callback.
  const RowView row(*stmt);
  for (;;) {
    int rc = sqlite3_step(*stmt);
    if (rc == SQLITE_DONE) return {};
    if (rc != SQLITE_ROW) return std::unexpected(Error{sqlite3_errmsg(m.conn)});
    onRow(row);
  }
}

// Keeps three outcomes apart: an error, a successful query without a row (an empty optional), and
// the first row.
Result<std::optional<Row>> firstRow(Result<Rows> rows) {
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return std::optional<Row>{};
  return std::optional<Row>{std::move((*rows)[0])};
}

// The single column of a one-column query as an integer; 0 for no row or a null.
Result<int64_t> firstInt(Result<std::optional<Row>> row) {
  if (!row) return std::unexpected(row.error());
  if (!*row || (*row)->empty()) return int64_t{0};
  const json& v = (*row)->begin().value();
  if (v.is_number_integer()) return v.get<int64_t>();
  // A fractional result is cut toward zero, so 12.9 becomes 12. A text value falls through to 0,
  // even one that looks like a number.
  if (v.is_number_float()) return static_cast<int64_t>(v.get<double>());
  return int64_t{0};
}

Result<ExecResult> execLocked(Module& m, std::string_view sql, const Args& args) {
  auto stmt = prepare(m, sql, args);
  if (!stmt) return std::unexpected(stmt.error());
  StatementUse use{*stmt};
  int rc;
  // Steps past any rows, so a statement that returns some still runs to its end.
  while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) return std::unexpected(Error{sqlite3_errmsg(m.conn)});
  // SQLite updates these two figures only for data changes, so after other kinds of statement they
  // still describe an earlier one.
  return ExecResult{sqlite3_changes64(m.conn), sqlite3_last_insert_rowid(m.conn)};
}

Result<void> execScriptLocked(Module& m, std::string_view sql) {
  if (m.observer) m.observer(sql, {});
  char* err = nullptr;
  // The copy supplies the terminating zero that sqlite3_exec needs and a string_view does not
  // promise.
  if (sqlite3_exec(m.conn, std::string(sql).c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    Error e{err ? err : sqlite3_errmsg(m.conn)};
    // The message belongs to SQLite and is freed only after Error has copied it.
    sqlite3_free(err);
    return std::unexpected(e);
  }
  return {};
}

// The URI form reads '?', '#' and '%' as syntax; keep them part of the file name.
std::string fileUri(std::string path) {
  for (auto& c : path) {
    if (c == '\\') c = '/';
  }
  std::string uri = "file:";
  for (char c : path) {
    // Each source character is looked at once, so the added percent signs are not escaped again:
    // "a#b%.db" becomes "file:a%23b%25.db".
    if (c == '?') uri += "%3f";
    else if (c == '#') uri += "%23";
    else if (c == '%') uri += "%25";
    else uri += c;
  }
  return uri;
}

// The database holds password hashes and the business of every store: only
// its owner may read it. SQLite gives the WAL and shared-memory files the
// mode of the main file, so creating that one 0600 covers all three; files
// of an older installation are tightened at every open.
void keepPrivate(const std::string& path) {
  // This must happen before SQLite opens the file: closing any descriptor of a file drops the
  // POSIX locks the process holds on it, and SQLite depends on those. A failure is not reported
  // here; connect() goes on to an open that checks its own result.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  for (const char* suffix : {"", "-wal", "-shm"}) ::chmod((path + suffix).c_str(), 0600);
}

Result<sqlite3*> connect(const std::string& path) {
  keepPrivate(path);
  sqlite3* conn = nullptr;
  // NOMUTEX turns off SQLite's own locking of the connection, which leaves connLock as the only
  // thing keeping two threads apart.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(fileUri(path).c_str(), &conn, flags, nullptr) != SQLITE_OK) {
    Error e{conn ? sqlite3_errmsg(conn) : "out of memory"};
    // SQLite usually hands back a handle even when opening fails, and it must still be closed.
    sqlite3_close(conn);
    return std::unexpected(e);
  }
  // Waits up to 8 seconds for a lock held through another connection before a statement fails as
  // busy.
  sqlite3_busy_timeout(conn, 8000);
  // A 16 MB page cache keeps the indexes and recent pages of a few years of
  // business in memory; beyond it scans gain nothing measurable.
  const char* settings =
      "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-16384; "
      "SELECT 1;";
  char* err = nullptr;
  // Foreign keys, synchronous mode and cache size belong to the connection and not to the file, so
  // every reopening has to pass through here.
  if (sqlite3_exec(conn, settings, nullptr, nullptr, &err) != SQLITE_OK) {
    Error e{err ? err : sqlite3_errmsg(conn)};
    sqlite3_free(err);
    sqlite3_close(conn);
    return std::unexpected(e);
  }
  return conn;
}

Result<void> closeLocked(Module& m) {
  // Cached statements must be finalized first, since sqlite3_close refuses a connection that still
  // has any. If closing fails, conn stays set and remains usable.
  m.cache.clear();
  if (sqlite3_close(m.conn) != SQLITE_OK) return std::unexpected(Error{sqlite3_errmsg(m.conn)});
  m.conn = nullptr;
  return {};
}

// Reads the whole source, then replaces the target through a temporary file,
// so a failed write never leaves half a database behind.
Result<void> copyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return std::unexpected(Error{"无法读取文件: " + from});
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(Error{"无法读取文件: " + from});
  // The temporary file sits beside the target, so the rename stays within one directory and
  // replaces the target in a single step.
  std::string tmp = to + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check brings out write errors that appear only when the buffer is
    // flushed, such as a full disk.
    out.close();
    if (!out) {
      std::error_code ec;
      fs::remove(tmp, ec);
      return std::unexpected(Error{"无法写入文件: " + to});
    }
  }
  // Set before the rename, so the file already has its private mode when it appears under the
  // final name.
  chmod(tmp.c_str(), 0600);
  std::error_code ec;
  fs::rename(tmp, to, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return std::unexpected(Error{"无法写入文件: " + to});
  }
  return {};
}

// The returned lock keeps the connection from being closed or replaced while the caller works.
// Misuse and an unopened database are thrown, whereas SQL failures come back as a Result.
std::shared_lock<std::shared_mutex> plainAccess(Module& m) {
  if (tHoldsTx) throw std::logic_error("a plain statement was sent while this thread holds a transaction");
  std::shared_lock lock(m.handleLock);
  if (!m.conn) throw std::runtime_error("数据库未打开");
  return lock;
}

// Separate from the database locks, so the time can also be read while a transaction is open.
std::mutex& clockLock() {
  static std::mutex m;
  return m;
}
Clock& clockFn() {
  static Clock c;
  return c;
}

}  // namespace

// Owning the conn lock is what marks a transaction as active; the destructor and requireActive()
// both test it. The member order matters too: destruction frees conn before handle.
struct Tx::State {
  std::shared_lock<std::shared_mutex> handle;
  std::unique_lock<std::mutex> conn;

  // Ends the transaction: the connection is free again for plain statements.
  void release() {
    conn.unlock();
    handle.unlock();
    tHoldsTx = false;
  }
};

Tx::Tx(std::unique_ptr<State> state) : state_(std::move(state)) {}
Tx::Tx(Tx&&) noexcept = default;

// A transaction that was not committed is rolled back here, so an early return or an exception
// undoes its changes. A moved-from or finished Tx has nothing left to do.
Tx::~Tx() {
  if (!state_ || !state_->conn.owns_lock()) return;
  execScriptLocked(module(), "ROLLBACK");
  state_->release();
}

namespace {
void requireActive(const std::unique_ptr<Tx::State>& state) {
  if (!state || !state->conn.owns_lock()) throw std::logic_error("statement on a finished transaction");
}
}  // namespace

// The Tx methods go straight to the locked helpers because Begin() already took the locks; the
// plain functions would throw on this thread.
Result<Rows> Tx::QueryMaps(std::string_view sql, const Args& args) {
  requireActive(state_);
  return queryLocked(module(), sql, args, false);
}

Result<std::optional<Row>> Tx::QueryOne(std::string_view sql, const Args& args) {
  requireActive(state_);
  return firstRow(queryLocked(module(), sql, args, true));
}

Result<ExecResult> Tx::Exec(std::string_view sql, const Args& args) {
  requireActive(state_);
  return execLocked(module(), sql, args);
}

Result<int64_t> Tx::QueryInt(std::string_view sql, const Args& args) {
  requireActive(state_);
  return firstInt(firstRow(queryLocked(module(), sql, args, true)));
}

Result<void> Tx::Commit() {
  requireActive(state_);
  auto r = execScriptLocked(module(), "COMMIT");
  // A failed COMMIT can leave the transaction open, so it is rolled back before the connection is
  // released. The Tx is finished either way, and the caller gets the error of the COMMIT.
  if (!r) execScriptLocked(module(), "ROLLBACK");
  state_->release();
  return r;
}

Result<Tx> Begin() {
  Module& m = module();
  auto handle = plainAccess(m);
  auto state = std::make_unique<Tx::State>();
  state->handle = std::move(handle);
  // Waits here until the running statement or transaction of another thread is done.
  state->conn = std::unique_lock(m.connLock);
  // IMMEDIATE claims the write lock at once, so a conflict with another writer shows up here and
  // not halfway through the work. On failure the local state frees both locks, and the thread flag
  // has not been set yet.
  if (auto r = execScriptLocked(m, "BEGIN IMMEDIATE"); !r) return std::unexpected(r.error());
  tHoldsTx = true;
  return Tx(std::move(state));
}

Result<void> Open(const std::string& path) {
  Module& m = module();
  {
    // The exclusive lock lasts only for this block: ExecScript() below takes the same lock shared
    // and would otherwise wait for its own thread.
    std::unique_lock lock(m.handleLock);
    std::error_code ec;
    fs::path dir = fs::path(path).parent_path();
    if (!dir.empty()) {
      // Only a directory created by this call is restricted to its owner; the mode of an existing
      // one is left alone.
      if (fs::create_directories(dir, ec)) fs::permissions(dir, fs::perms::owner_all, ec);
      if (ec) return std::unexpected(Error{ec.message()});
    }
    if (m.conn) return std::unexpected(Error{"数据库已打开"});
    auto conn = connect(path);
    if (!conn) return std::unexpected(conn.error());
    m.conn = *conn;
    m.path = path;
  }
  // Runs at every opening, also on a database that already has its tables, so the script has to be
  // repeatable.
  return ExecScript(kSchemaSql);
}

Result<void> Close() {
  Module& m = module();
  // Waits until running statements and open transactions have let go of the handle. A thread must
  // therefore not call this while it holds a transaction itself.
  std::unique_lock lock(m.handleLock);
  if (!m.conn) return {};
  std::lock_guard conn(m.connLock);
  return closeLocked(m);
}

Result<void> Restore(const std::string& source) {
  Module& m = module();
  std::unique_lock lock(m.handleLock);
  if (!m.conn) return std::unexpected(Error{"数据库未打开"});
  std::lock_guard conn(m.connLock);
  // Closing the last connection to a WAL database writes the log back into the main file, which
  // lets the safety copy consist of that one file.
  if (auto r = closeLocked(m); !r) return r;

  const std::string safety = m.path + ".before-restore";
  // Without this call's own safety copy a failure could only be undone with
  // an older one, so the restore stops before touching the live file.
  if (auto saved = copyFile(m.path, safety); !saved) {
    if (auto again = connect(m.path)) m.conn = *again;
    return std::unexpected(saved.error());
  }

  // Restores the safety copy and reopens it, but still returns the error that caused the retreat.
  // If reopening fails too, conn stays null and the database counts as not open.
  auto putBack = [&](Error e) -> Result<void> {
    copyFile(safety, m.path);
    if (auto again = connect(m.path)) m.conn = *again;
    return std::unexpected(std::move(e));
  };
  if (auto r = copyFile(source, m.path); !r) return putBack(r.error());
  // connect() doubles as a test of the restored file: its settings have to read the database, so a
  // source in another format fails here and is replaced by the safety copy.
  auto reopened = connect(m.path);
  if (!reopened) return putBack(reopened.error());
  m.conn = *reopened;
  return {};
}

Result<void> Snapshot(const std::string& target) {
  Module& m = module();
  auto handle = plainAccess(m);
  sqlite3* dest = nullptr;
  // There is no CREATE flag, so the target file must already exist.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(fileUri(target).c_str(), &dest, flags, nullptr) != SQLITE_OK) {
    Error e{dest ? sqlite3_errmsg(dest) : "out of memory"};
    sqlite3_close(dest);
    return std::unexpected(e);
  }
  // A fresh file that is useless until complete needs no journal; skipping
  // the syncs keeps the connection held only as long as the pages take.
  sqlite3_exec(dest, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
  int rc;
  {
    // The connection is held only for the copy itself; opening and closing the target happen
    // outside, where other statements can run.
    std::lock_guard conn(m.connLock);
    sqlite3_backup* backup = sqlite3_backup_init(dest, "main", m.conn, "main");
    if (backup) {
      // -1 copies all remaining pages in one step, so the snapshot shows a single moment.
      sqlite3_backup_step(backup, -1);
      rc = sqlite3_backup_finish(backup);  // the step's error, or SQLITE_OK when complete
    } else {
      // When the backup cannot start, SQLite leaves the reason in the destination connection.
      rc = sqlite3_errcode(dest);
    }
  }
  // The message is copied before the close, after which dest can no longer be asked.
  Error e{sqlite3_errmsg(dest)};
  if (sqlite3_close(dest) != SQLITE_OK && rc == SQLITE_OK) rc = SQLITE_ERROR;
  if (rc != SQLITE_OK) return std::unexpected(e);
  return {};
}

std::string Path() {
  Module& m = module();
  std::shared_lock lock(m.handleLock);
  // Returns a copy made under the lock. Close() does not clear the path, so the last one is still
  // reported afterwards.
  return m.path;
}

bool IsOpen() {
  Module& m = module();
  std::shared_lock lock(m.handleLock);
  // Describes only the moment of the call; another thread may open or close the database right
  // after.
  return m.conn != nullptr;
}

Result<Rows> QueryMaps(std::string_view sql, const Args& args) {
  Module& m = module();
  auto handle = plainAccess(m);
  std::lock_guard conn(m.connLock);
  return queryLocked(m, sql, args, false);
}

Result<std::optional<Row>> QueryOne(std::string_view sql, const Args& args) {
  Module& m = module();
  auto handle = plainAccess(m);
  std::lock_guard conn(m.connLock);
  // Stops after the first step that yields a row, so even a query without LIMIT does not collect
  // the rest.
  return firstRow(queryLocked(m, sql, args, true));
}

Result<int64_t> QueryInt(std::string_view sql, const Args& args) {
  Module& m = module();
  auto handle = plainAccess(m);
  std::lock_guard conn(m.connLock);
  return firstInt(firstRow(queryLocked(m, sql, args, true)));
}

Result<void> QueryEach(std::string_view sql, const Args& args, const RowCallback& onRow) {
  Module& m = module();
  auto handle = plainAccess(m);
  std::lock_guard conn(m.connLock);
  // onRow runs with the connection held, and the mutex is not recursive, so the callback must not
  // send statements through this module. It also keeps other threads waiting for as long as it
  // works.
  return eachLocked(m, sql, args, onRow);
}

int RowView::size() const { return sqlite3_column_count(stmt_); }
std::string_view RowView::name(int column) const { return sqlite3_column_name(stmt_, column); }
// Ask this before text(): reading a number as text may convert it, after which SQLite no longer
// defines the reported type. Blobs count as text here.
bool RowView::isText(int column) const {
  const int type = sqlite3_column_type(stmt_, column);
  return type == SQLITE_TEXT || type == SQLITE_BLOB;
}
// The view points into SQLite's memory and is valid only until the statement moves on, is reset or
// the column is converted. A null gives an empty view.
std::string_view RowView::text(int column) const {
  auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return {text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
}
json RowView::value(int column) const { return columnValue(stmt_, column); }

void SetStatementObserver(StatementObserver observer) {
  Module& m = module();
  std::lock_guard conn(m.connLock);
  // The swap waits for the statement in progress, so an observer is never replaced while it runs.
  // The observer itself must not send statements, as it is called under this same lock.
  m.observer = std::move(observer);
}

Result<ExecResult> Exec(std::string_view sql, const Args& args) {
  Module& m = module();
  auto handle = plainAccess(m);
  std::lock_guard conn(m.connLock);
  return execLocked(m, sql, args);
}

Result<void> ExecScript(std::string_view sql) {
  Module& m = module();
  auto handle = plainAccess(m);
  std::lock_guard conn(m.connLock);
  return execScriptLocked(m, sql);
}

void SetClock(Clock clock) {
  std::lock_guard lock(clockLock());
  clockFn() = std::move(clock);
}

std::chrono::system_clock::time_point CurrentTime() {
  std::lock_guard lock(clockLock());
  // The replacement clock runs under the clock lock and must not call CurrentTime() or SetClock()
  // itself. Setting an empty clock brings the system time back.
  return clockFn() ? clockFn()() : std::chrono::system_clock::now();
}

std::string FormatLocal(std::chrono::system_clock::time_point t, const char* format) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&secs, &local);
  char buf[64];
  // strftime returns 0 when the result does not fit into 64 bytes, which gives an empty string.
  // The 19 characters of Now() fit easily.
  size_t n = std::strftime(buf, sizeof buf, format, &local);
  return std::string(buf, n);
}

std::string Now() { return FormatLocal(CurrentTime(), "%Y-%m-%d %H:%M:%S"); }
std::string Today() { return FormatLocal(CurrentTime(), "%Y-%m-%d"); }

namespace {
// Does not check the length, so callers must first make sure that the positions exist.
bool digitsAt(std::string_view s, std::initializer_list<size_t> positions) {
  for (size_t i : positions) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// Expects digits that were checked before: in "2026-12", from 5 with length 2, it goes from 1 to 1
// * 10 + 2 = 12.
int numberAt(std::string_view s, size_t from, size_t len) {
  int v = 0;
  for (size_t i = from; i < from + len; ++i) v = v * 10 + (s[i] - '0');
  return v;
}
}  // namespace

bool IsMonth(std::string_view s) {
  // The length test comes first, and short-circuiting keeps the indexing after it within the text.
  if (s.size() != 7 || s[4] != '-' || !digitsAt(s, {0, 1, 2, 3, 5, 6})) return false;
  const int month = numberAt(s, 5, 2);
  return month >= 1 && month <= 12;
}

bool IsDate(std::string_view s) {
  if (s.size() != 10 || s[7] != '-' || !IsMonth(s.substr(0, 7)) || !digitsAt(s, {8, 9})) return false;
  using namespace std::chrono;
  const year_month_day ymd{year{numberAt(s, 0, 4)}, month{static_cast<unsigned>(numberAt(s, 5, 2))},
                           day{static_cast<unsigned>(numberAt(s, 8, 2))}};
  // The calendar check refuses days that the digits alone would allow: 2026-02-30 fails, while
  // 2024-02-29 passes as a leap day.
  return ymd.ok();
}

// Expects text that IsDate() accepts, because the digits are read unchecked. Counting in days
// carries over months and years: "2026-12-21" plus 11 gives "2027-01-01", and a negative count
// goes back.
std::string AddDays(std::string_view date, int days) {
  using namespace std::chrono;
  const year_month_day start{year{numberAt(date, 0, 4)}, month{static_cast<unsigned>(numberAt(date, 5, 2))},
                             day{static_cast<unsigned>(numberAt(date, 8, 2))}};
  const year_month_day moved{sys_days{start} + std::chrono::days{days}};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(moved.year()),
                static_cast<unsigned>(moved.month()), static_cast<unsigned>(moved.day()));
  return buf;
}

// "2026-12-21" gives "2026-12"; text shorter than seven characters comes back whole.
std::string MonthOf(std::string_view date) { return std::string(date.substr(0, 7)); }

}  // namespace tv::db
