#pragma once
// The one SQLite database of the process and its single connection.
//
// Every statement is serialised on the connection. A plain call (QueryMaps,
// QueryOne, Exec) holds the connection for one statement; a Tx holds it from
// Begin to Commit or rollback. A thread that holds a Tx must send every
// statement through it: a plain call would wait for itself, so it throws.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

struct sqlite3_stmt;

namespace tv::db {

using json = nlohmann::json;

struct Error {
  std::string message;
};

template <typename T>
using Result = std::expected<T, Error>;

// A positional statement argument.
struct Arg {
  std::variant<std::nullptr_t, int64_t, double, std::string> value;

  Arg(std::nullptr_t) : value(nullptr) {}
  Arg(int v) : value(int64_t{v}) {}
  Arg(long v) : value(int64_t{v}) {}
  Arg(long long v) : value(int64_t{v}) {}
  Arg(double v) : value(v) {}
  Arg(const char* v) : value(std::string(v)) {}
  Arg(std::string v) : value(std::move(v)) {}
  Arg(std::string_view v) : value(std::string(v)) {}
};
using Args = std::vector<Arg>;

// A row map: a JSON object from column name to null, integer, double or text.
using Row = json;
// A JSON array of row maps; [] when nothing matched.
using Rows = json;

struct ExecResult {
  int64_t changes = 0;
  int64_t lastInsertId = 0;
};

class Connection;

// Runs statements on the connection it holds until Commit or destruction.
class Tx {
 public:
  Tx(Tx&&) noexcept;
  Tx& operator=(Tx&&) = delete;
  ~Tx();  // rolls back unless committed

  Result<Rows> QueryMaps(std::string_view sql, const Args& args = {});
  Result<std::optional<Row>> QueryOne(std::string_view sql, const Args& args = {});
  Result<ExecResult> Exec(std::string_view sql, const Args& args = {});
  // The one column of the first row as an integer (a count); 0 when no row matched.
  Result<int64_t> QueryInt(std::string_view sql, const Args& args = {});
  // Commits and frees the connection; after a failed commit everything is rolled back.
  Result<void> Commit();

  struct State;  // opaque: the held locks

 private:
  friend Result<Tx> Begin();
  explicit Tx(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The current row of a statement that QueryEach is stepping; valid only inside the callback.
class RowView {
 public:
  explicit RowView(sqlite3_stmt* stmt) : stmt_(stmt) {}
  int size() const;
  std::string_view name(int column) const;
  bool isText(int column) const;  // TEXT or BLOB
  std::string_view text(int column) const;  // of a text column; the bytes are followed by a NUL
  json value(int column) const;  // as a row map holds it

 private:
  sqlite3_stmt* stmt_;
};
using RowCallback = std::function<void(const RowView&)>;

// Every statement the connection is about to run, with its arguments (benchmarks replay them).
using StatementObserver = std::function<void(std::string_view sql, const Args& args)>;
void SetStatementObserver(StatementObserver observer);  // empty: none

Result<void> Open(const std::string& path);
Result<void> Close();
// Replaces the live database file by `source`, keeping "<file>.before-restore".
// After a failure the previous file is put back and opened again.
Result<void> Restore(const std::string& source);
// Writes a consistent copy of the live database into `target`, an existing
// file (empty or a database) that it replaces page by page. SQLite's online
// backup reads committed data from the main file and the write-ahead log, so
// no checkpoint is needed; the connection is held for the copy only.
Result<void> Snapshot(const std::string& target);
std::string Path();
bool IsOpen();

Result<Rows> QueryMaps(std::string_view sql, const Args& args = {});
Result<std::optional<Row>> QueryOne(std::string_view sql, const Args& args = {});
Result<ExecResult> Exec(std::string_view sql, const Args& args = {});
Result<int64_t> QueryInt(std::string_view sql, const Args& args = {});
// Hands each row to `onRow` as the statement steps, without building row maps.
// The connection is held until the last row: `onRow` does only quick work.
Result<void> QueryEach(std::string_view sql, const Args& args, const RowCallback& onRow);
// Runs several statements without arguments (schema, pragmas).
Result<void> ExecScript(std::string_view sql);
Result<Tx> Begin();

// The one clock of the program; tests set it.
using Clock = std::function<std::chrono::system_clock::time_point()>;
void SetClock(Clock clock);  // empty: the system clock again
std::chrono::system_clock::time_point CurrentTime();
std::string Now();    // local "YYYY-MM-DD HH:MM:SS"
std::string Today();  // local "YYYY-MM-DD"
std::string FormatLocal(std::chrono::system_clock::time_point t, const char* format);

// Date and month texts as stored and compared everywhere.
bool IsDate(std::string_view text);   // exactly "YYYY-MM-DD" naming a real calendar day
bool IsMonth(std::string_view text);  // exactly "YYYY-MM" with a month 01-12
// A valid "YYYY-MM-DD" moved by `days` on the calendar.
std::string AddDays(std::string_view date, int days);
// "YYYY-MM" of a date or time text.
std::string MonthOf(std::string_view date);

}  // namespace tv::db
