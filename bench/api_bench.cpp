// One table of the program's cost at a year (or more) of data: every list page
// with its common filters, every export, the dashboard, the reports, the
// changing operations, start-up and resident memory.
//
// Each API figure is set against the raw work of the same request: the
// statements the handler sent to the database, captured with their arguments
// and replayed in the same process through the SQLite C API, each prepared
// once, every value of every row read. The ratio is what the program adds
// (routing, sessions, row maps, JSON, workbooks). Changing operations are
// replayed on a copy taken before they ran, so they meet the same rows.
//
// Rows whose route is not on this build are listed as such, so the table
// grows as the handlers land; add a row to the lists in main().
//
//   bench_api --data FILE.db --program build/trevanto [--only TEXT] [--cache-size KIB] [--statements 1]
//
// --only runs just the in-process rows whose operation contains TEXT;
// --cache-size sets the page cache of the in-process connection, to compare sizes;
// --statements 1 prints the slowest statements of each row to stderr.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "database/seed.h"
#include "server/helpers.h"
#include "server/router.h"

// Takes its figures in two phases that share one scratch copy of the database file. ProcessBench
// first starts the program as a child and talks to it over loopback HTTP; that child is stopped
// before main() opens the same file in this process. Bench then drives the router directly:
// Capture records statements through a process-wide observer, and RawConnection replays them on a
// connection of its own. Reads come before the changing operations, because those alter the shared
// file and each plan reads what the earlier ones left. Rows gather in Table, which writes them out
// at the very end.
extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace db = tv::db;
using tv::json;
using SteadyClock = std::chrono::steady_clock;
using Query = std::vector<std::pair<std::string, std::string>>;

// Uses the monotonic clock, so neither a wall-clock adjustment nor the fixed time given to
// db::SetClock in main() can distort a measurement.
double msSince(SteadyClock::time_point start) {
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// Takes its vector by value, so sorting leaves the caller's order alone. An even count averages
// the middle pair: {4,1,3,2} gives (2+3)/2 = 2.5. No samples gives NAN, which ms() and ratioText()
// turn into a dash.
double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ---- the table ----

struct Line {
  // Each cell is finished text rather than a number, so a dash or an empty string can stand where
  // nothing was measured.
  std::string operation;
  std::string median;  // text with its unit
  // The figure the median is compared with: the SQL replay for API rows, but a baseline process,
  // the same request alone or idle memory in the process rows.
  std::string raw;
  std::string ratio;
  std::string target;
  std::string note;
};

std::string ms(double v) {
  char buf[32];
  if (std::isnan(v)) return "—";
  std::snprintf(buf, sizeof buf, v < 1 ? "%.3f ms" : v < 100 ? "%.2f ms" : "%.0f ms", v);
  return buf;
}
// A ratio with NAN on either side is itself NAN, so a failed measurement shows as a dash here too.
std::string ratioText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return std::isnan(v) ? "—" : buf;
}
std::string mb(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f MB", v);
  return buf;
}

// Keeps the rows until print(), so the Markdown table comes out in one piece, while add() echoes
// each row to stderr as progress. The output stream is borrowed and not closed here.
class Table {
 public:
  explicit Table(FILE* out) : out_(out) {}
  // A heading is an ordinary row with a bold title and five empty cells, which lets one Markdown
  // table hold all the sections.
  void section(const std::string& title) { lines_.push_back({"**" + title + "**", "", "", "", "", ""}); }
  void add(Line line) {
    // The echo has to come before the move below, which leaves the line's strings unspecified.
    std::fprintf(stderr, "  %-60s %12s %12s %6s %s\n", line.operation.c_str(), line.median.c_str(),
                 line.raw.c_str(), line.ratio.c_str(), line.note.c_str());
    lines_.push_back(std::move(line));
  }
  void print() const {
    std::fprintf(out_, "| operation | median | raw | ratio | target | note |\n|---|---:|---:|---:|---|---|\n");
    for (const Line& l : lines_) {
      std::fprintf(out_, "| %s | %s | %s | %s | %s | %s |\n", l.operation.c_str(), l.median.c_str(), l.raw.c_str(),
                   l.ratio.c_str(), l.target.c_str(), l.note.c_str());
    }
    std::fflush(out_);
  }

 private:
  FILE* out_;
  std::vector<Line> lines_;
};

// ---- statements as the handler sent them, and their raw replay ----

struct Statement {
  // Owns its text, because the observer is handed only a view of the SQL.
  std::string sql;
  db::Args args;
};
using Sequence = std::vector<Statement>;

// Collects what the connection runs while it lives.
class Capture {
 public:
  // The observer keeps a reference to the sequence, so that sequence must outlive the Capture and
  // must not move meanwhile.
  explicit Capture(Sequence& into) {
    db::SetStatementObserver([&into](std::string_view sql, const db::Args& args) {
      into.push_back({std::string(sql), args});
    });
  }
  // Installs an empty observer instead of restoring an earlier one, so captures must not be
  // nested: the end of the inner one would silence the outer.
  ~Capture() { db::SetStatementObserver({}); }
};

// A plain SQLite connection that keeps its prepared statements for as long as it lives, so that
// after a warm-up run a replay pays for execution and not for parsing. It is opened without
// SQLite's mutex and must stay on one thread at a time. After run() returns false, error() holds
// the reason.
class RawConnection {
 public:
  RawConnection(const std::string& path, int64_t cacheSize) {
    // Without SQLITE_OPEN_CREATE a wrong path is an error instead of a new empty database. Write
    // access is needed because changing operations are replayed through this class too.
    if (sqlite3_open_v2(path.c_str(), &conn_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      error_ = sqlite3_errmsg(conn_);
      return;
    }
    // Waits up to 8 seconds for a lock held by another connection to the same file, instead of
    // failing at once with SQLITE_BUSY.
    sqlite3_busy_timeout(conn_, 8000);
    // Foreign keys, synchronous and cache size belong to a connection, not to the file, and they
    // change what a statement costs, so they must be set here. A negative cacheSize means KiB and
    // a positive one means pages, as in SQLite itself.
    const std::string pragmas = "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL; "
                                "PRAGMA cache_size=" + std::to_string(cacheSize) + ";";
    sqlite3_exec(conn_, pragmas.c_str(), nullptr, nullptr, nullptr);
  }
  ~RawConnection() {
    // Statements must be finalized first: sqlite3_close refuses to close a connection that still
    // has some.
    for (auto& [sql, stmt] : stmts_) sqlite3_finalize(stmt);
    sqlite3_close(conn_);
  }
  const std::string& error() const { return error_; }

  // Runs the statements in order, every value of every row read; false at the first failure.
  // With `times`, each statement's milliseconds are appended to it.
  bool run(const Sequence& seq, bool readsOnly = false, std::vector<double>* times = nullptr) {
    for (const Statement& s : seq) {
      const auto start = SteadyClock::now();
      sqlite3_stmt* stmt = prepared(s.sql);
      if (stmt == nullptr) return false;
      // The statement is already prepared at this point, so a reads-only pass also fills the cache
      // for the writes it skips. A skipped statement adds nothing to `times`, so its entries line
      // up with `seq` only when readsOnly is false.
      if (readsOnly && !sqlite3_stmt_readonly(stmt)) continue;
      bind(stmt, s.args);
      int rc;
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) readRow(stmt);
      // Reset ends the statement's hold on its read snapshot or lock. Clearing the bindings drops
      // pointers into `args`, which were bound without a copy, and keeps old values out of the
      // next use of this cached statement.
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
      // Any result other than SQLITE_DONE, a lock timeout included, ends the replay. The message
      // carries the first 80 bytes of the SQL to show which statement it was.
      if (rc != SQLITE_DONE) {
        error_ = std::string(sqlite3_errmsg(conn_)) + " in " + s.sql.substr(0, 80);
        return false;
      }
      if (times) times->push_back(msSince(start));
    }
    return true;
  }

 private:
  // Looks the statement up by its exact SQL text, so two texts that differ in a space are prepared
  // separately. A failed prepare is not cached. The map owns the statement; callers must not
  // finalize it.
  sqlite3_stmt* prepared(const std::string& sql) {
    if (auto it = stmts_.find(sql); it != stmts_.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    // The PERSISTENT flag tells SQLite the statement will be kept and reused for long.
    if (sqlite3_prepare_v3(conn_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                           nullptr) != SQLITE_OK) {
      error_ = std::string(sqlite3_errmsg(conn_)) + " in " + sql.substr(0, 80);
      return nullptr;
    }
    stmts_.emplace(sql, stmt);
    return stmt;
  }

  static void bind(sqlite3_stmt* stmt, const db::Args& args) {
    for (size_t i = 0; i < args.size(); ++i) {
      // SQLite numbers parameters from 1 and the vector counts from 0, so args[0] goes to
      // parameter 1.
      const int index = static_cast<int>(i) + 1;
      // The branch is chosen by the type the variant holds: null, integer, double, and anything
      // else as text. SQLITE_STATIC makes SQLite keep the pointer instead of copying, so the
      // Sequence must stay unchanged until run() clears the bindings.
      std::visit(
          [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) sqlite3_bind_null(stmt, index);
            else if constexpr (std::is_same_v<T, int64_t>) sqlite3_bind_int64(stmt, index, v);
            else if constexpr (std::is_same_v<T, double>) sqlite3_bind_double(stmt, index, v);
            else sqlite3_bind_text(stmt, index, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
          },
          args[i].value);
    }
  }

  // Fetches each column by its stored type, so the replay pays for extracting values and not just
  // for stepping over rows. The sum in sink_ has no meaning of its own.
  void readRow(sqlite3_stmt* stmt) {
    const int n = sqlite3_column_count(stmt);
    for (int i = 0; i < n; ++i) {
      switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER: sink_ += static_cast<uint64_t>(sqlite3_column_int64(stmt, i)); break;
        case SQLITE_FLOAT: sink_ += static_cast<uint64_t>(sqlite3_column_double(stmt, i)); break;
        case SQLITE_NULL: break;
        default:
          // Text is asked for before its length, so that sqlite3_column_bytes reports the size of
          // the UTF-8 form just produced. What is added is the pointer, not the characters.
          sink_ += reinterpret_cast<uintptr_t>(sqlite3_column_text(stmt, i));
          sink_ += static_cast<uint64_t>(sqlite3_column_bytes(stmt, i));
      }
    }
  }

  sqlite3* conn_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> stmts_;
  std::string error_;
  uint64_t sink_ = 0;
};

// ---- the program in this process ----

struct Answer {
  int status = 0;
  std::string body;
  // Both tests are needed: a handler may also answer 404 for a record that does not exist. The
  // text has to match the message the router gives for an unknown route.
  bool missing() const { return status == 404 && body.find("接口不存在") != std::string::npos; }
  bool ok() const {
    // HTTP 200 alone is not success for JSON, since the body carries its own code: 200 with
    // {"code":1} counts as a failure. The search expects compact JSON with no space after the
    // colon.
    if (status != 200) return false;
    if (body.empty() || body[0] != '{') return true;  // a workbook
    return body.find("\"code\":0") != std::string::npos;
  }
  // Goes into a Markdown cell, where a bar would start a new column and a newline would end the
  // row, so both are replaced.
  std::string failure() const {
    std::string text = "HTTP " + std::to_string(status) + " " + body.substr(0, 120);
    std::replace(text.begin(), text.end(), '|', '/');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
  }
};

// Hands requests straight to the router with no socket in between, so the times leave out the
// network. Tokens are kept by role name, and a ReadCase picks its account by that name.
class InProcess {
 public:
  InProcess() : router_(tv::NewRouter(tv::ClientTree{})) {}

  bool signIn(const std::string& role, const std::string& username, const std::string& password) {
    // Sent unsigned, as there is no token yet. `role` is only the key the token is stored under;
    // the server sees just the username and password.
    Answer a = call("admin", "POST", "/auth/login", {},
                    json{{"username", username}, {"password", password}}.dump(), false);
    if (!a.ok()) return false;
    tokens_[role] = json::parse(a.body)["data"]["token"].get<std::string>();
    return true;
  }

  Answer call(const std::string& role, const std::string& method, const std::string& path, const Query& query,
              const std::string& body, bool signedIn = true) {
    // Adds the /api prefix, so paths in the case lists leave it out. Query values are passed as
    // they are, without the percent-encoding that ProcessBench::target needs.
    tv::Request req{.method = method, .path = "/api" + path, .body = body};
    req.query = query;
    // Indexing the map with a role that never signed in yields an empty token instead of an error,
    // so signIn() has to come first.
    if (signedIn) req.headers["Authorization"] = "Bearer " + tokens_[role];
    if (!body.empty()) req.headers["Content-Type"] = "application/json";
    tv::Response res = router_.handle(req);
    return {res.status, std::move(res.body)};
  }

 private:
  tv::Router router_;
  std::unordered_map<std::string, std::string> tokens_;
};

// Filled by position in the lists of main(), so the order of these fields matters: path, query,
// role, target, label.
struct ReadCase {
  std::string path;
  Query query;
  std::string role = "admin";
  std::string target;
  std::string label;  // the operation's name when the path and query are not enough
};

// Gives names such as "GET /orders?page=500". Values stay unencoded, so --only can be matched
// against the readable text.
std::string describe(const std::string& method, const std::string& path, const Query& query) {
  std::string text = method + " " + path;
  for (size_t i = 0; i < query.size(); ++i) text += (i ? "&" : "?") + query[i].first + "=" + query[i].second;
  return text;
}

// How many runs fit in about a second, within [lo, hi], odd for a clean median.
int runsFor(double oneRunMs, int lo, int hi) {
  // With bounds 5 and 41, a 120 ms run gives 8 and so 9 runs, 3 ms gives 333 and so 41, and 900 ms
  // gives 1 and so 5. The floor of 0.01 ms avoids dividing by zero. An even upper bound could be
  // passed by one, so callers should give odd bounds.
  int n = static_cast<int>(1000 / std::max(oneRunMs, 0.01));
  n = std::clamp(n, lo, hi);
  return n % 2 ? n : n + 1;
}

// The slowest statements of one raw run, to stderr: where an index would help.
void printSlowest(const Sequence& seq, const std::vector<double>& times) {
  // Sorts positions instead of the times themselves, so each time can still be traced to its SQL.
  // times[i] must belong to seq[i], which holds for runs made with readsOnly false.
  std::vector<size_t> order(times.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return times[a] > times[b]; });
  for (size_t k = 0; k < std::min<size_t>(3, order.size()); ++k) {
    std::fprintf(stderr, "      %9.3f ms  %s\n", times[order[k]], seq[order[k]].sql.substr(0, 160).c_str());
  }
}

struct Bench {
  InProcess& api;
  Table& table;
  std::string dbPath;
  int64_t cacheSize;
  std::string only;
  bool statements = false;

  // A case-sensitive substring test on the operation name; an empty filter lets everything
  // through.
  bool skipped(const std::string& name) const { return !only.empty() && name.find(only) == std::string::npos; }

  void read(const ReadCase& c) {
    const std::string name = c.label.empty() ? describe("GET", c.path, c.query) : c.label;
    if (skipped(name)) return;
    // This untimed call checks that the route works, warms the caches and supplies the body that
    // noteOf() describes.
    Answer first = api.call(c.role, "GET", c.path, c.query, "");
    if (first.missing()) return table.add({name, "—", "—", "—", c.target, "route not on this build"});
    if (!first.ok()) return table.add({name, "—", "—", "—", c.target, first.failure()});
    Sequence seq;
    SteadyClock::time_point t0 = SteadyClock::now();
    {
      // Recorded in a call of its own, because copying each statement and its arguments would
      // otherwise be added to the timed runs. The same call's duration decides how many runs
      // follow.
      Capture capture(seq);
      (void)api.call(c.role, "GET", c.path, c.query, "");
    }
    const int runs = runsFor(msSince(t0), 5, 41);
    std::vector<double> apiTimes, rawTimes;
    for (int i = 0; i < runs; ++i) {
      const auto start = SteadyClock::now();
      Answer a = api.call(c.role, "GET", c.path, c.query, "");
      apiTimes.push_back(msSince(start));
      if (!a.ok()) return table.add({name, "—", "—", "—", c.target, a.failure()});
    }
    RawConnection raw(dbPath, cacheSize);
    // Prepares the statements and loads the pages before timing starts. The result can be ignored:
    // a statement that fails here fails again in the first timed run, which reports it.
    raw.run(seq);  // warm
    for (int i = 0; i < runs; ++i) {
      const auto start = SteadyClock::now();
      if (!raw.run(seq)) return table.add({name, ms(median(apiTimes)), "—", "—", c.target, raw.error()});
      rawTimes.push_back(msSince(start));
    }
    const double a = median(apiTimes), r = median(rawTimes);
    // For example, a median of 6.5 ms against 5 ms raw gives a ratio of 1.30.
    table.add({name, ms(a), ms(r), ratioText(a / r), c.target, noteOf(first, seq)});
    if (statements) {
      std::vector<double> times;
      // A further run, so that reading the clock around each statement does not add to the raw
      // median already reported.
      raw.run(seq, false, &times);
      printSlowest(seq, times);
    }
  }

  static std::string noteOf(const Answer& a, const Sequence& seq) {
    std::string note = std::to_string(seq.size()) + " statement" + (seq.size() == 1 ? "" : "s");
    // Workbooks are ZIP archives, which begin with "PK", so they are recognised before any attempt
    // to parse JSON. The division is whole: 900 bytes shows as 0 KB.
    if (a.body.rfind("PK", 0) == 0) return note + ", workbook " + std::to_string(a.body.size() / 1024) + " KB";
    // With exceptions turned off, a body that is not JSON gives a discarded value, which fails
    // is_object(), and the note falls back to its size.
    if (auto parsed = json::parse(a.body, nullptr, false); parsed.is_object()) {
      // Indexing a non-const object inserts null for a missing key, so the reference is valid even
      // when there is no "data"; both tests below then fail.
      const json& data = parsed["data"];
      if (data.is_object() && data.contains("total") && data["total"].is_number()) {
        note += ", total " + std::to_string(data["total"].get<int64_t>());
      } else if (data.is_array()) {
        note += ", " + std::to_string(data.size()) + " rows";
      }
    }
    return note + ", " + std::to_string(a.body.size() / 1024) + " KB";
  }

  struct Call {
    std::string path;
    std::string body;
  };
  struct WriteCase {
    std::string name;
    std::string probe;  // a path of the route, to see whether it is built
    // Run just before its case, so it sees the rows that earlier cases changed, and its queries
    // are not run for a case that --only leaves out.
    std::function<std::vector<Call>()> plan;
    std::string target;
  };

  // Each call runs once on the live database while its statements are captured; the
  // captured runs are then replayed on a copy taken before the first call.
  void write(const WriteCase& c) {
    if (skipped(c.name)) return;
    // Unsigned, so a route that exists refuses before its handler runs.
    Answer probe = api.call("admin", "POST", c.probe, {}, "{}", false);
    if (probe.missing()) return table.add({c.name, "—", "—", "—", c.target, "route not on this build"});
    const std::vector<Call> calls = c.plan();
    if (calls.empty()) return table.add({c.name, "—", "—", "—", c.target, "nothing to act on in the data"});
    const std::string copy = dbPath + ".before";
    // The WAL and shared-memory files must go along with the main file, because a leftover WAL
    // from an earlier case would not belong to the new copy.
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(copy + suffix);
    std::ofstream(copy).close();
    if (!db::Snapshot(copy)) return table.add({c.name, "—", "—", "—", c.target, "snapshot failed"});

    // Sized up front so the vector does not grow while a Capture holds a reference to one of its
    // elements.
    std::vector<Sequence> seqs(calls.size());
    std::vector<double> apiTimes, rawTimes;
    for (size_t i = 0; i < calls.size(); ++i) {
      const auto start = SteadyClock::now();
      Answer a;
      {
        // Unlike in read(), recording happens inside the timed call: a changing operation cannot
        // be repeated on the same rows, so its one run has to serve both purposes. The API time
        // therefore includes copying the statements.
        Capture capture(seqs[i]);
        a = api.call("admin", "POST", calls[i].path, {}, calls[i].body);
      }
      apiTimes.push_back(msSince(start));
      if (!a.ok()) return table.add({c.name, "—", "—", "—", c.target, a.failure()});
    }
    {
      // The scope closes this connection before the copy's files are removed below.
      RawConnection raw(copy, cacheSize);
      // Skipping the writes keeps the copy's rows as they were, while still preparing all the
      // first call's statements that the pass reaches.
      raw.run(seqs.front(), true);  // warm the pages the first call reads
      // Replayed in the order they were recorded, so each call meets the rows the previous ones
      // left, just as on the live database.
      for (const Sequence& seq : seqs) {
        std::vector<double> times;
        const auto start = SteadyClock::now();
        if (!raw.run(seq, false, &times)) return table.add({c.name, ms(median(apiTimes)), "—", "—", c.target, raw.error()});
        rawTimes.push_back(msSince(start));
        // Comparing addresses picks out the last sequence, so one list of slow statements is
        // printed per case and not one per call.
        if (statements && &seq == &seqs.back()) printSlowest(seq, times);
      }
    }
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(copy + suffix);
    const double a = median(apiTimes), r = median(rawTimes);
    char note[96];
    // The statement count is that of the first call. The rate is the median turned around: 4 ms
    // per call gives 250/s.
    std::snprintf(note, sizeof note, "%zu calls, %zu statements each, %.0f/s", calls.size(), seqs.front().size(),
                  1000 / a);
    table.add({c.name, ms(a), ms(r), ratioText(a / r), c.target, note});
  }
};

// ---- the program as its own process, over HTTP ----

struct HttpAnswer {
  int status = 0;
  std::string body;
};

// Works byte by byte, so UTF-8 text becomes one escape per byte: "冷" gives %E5%86%B7 and a space
// gives %20. The unsigned type matters: a negative char is not a valid argument to isalnum and
// would print as more than two hex digits.
std::string percentEncode(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // Room for the percent sign, two digits and the terminator.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// Traced on "5\r\nhello\r\n0\r\n\r\n": the line end is at 1, the size is 5, the data starts at 3,
// and pos moves to 1+2+5+2 = 10, where size 0 ends the loop. The final +2 steps over the line
// break after the data.
std::string decodeChunked(const std::string& body) {
  std::string out;
  size_t pos = 0;
  while (pos < body.size()) {
    const size_t eol = body.find("\r\n", pos);
    if (eol == std::string::npos) break;
    // Chunk sizes are hexadecimal. std::stoul stops at the first other character, so an extension
    // after a semicolon is ignored.
    const size_t size = std::stoul(body.substr(pos, eol - pos), nullptr, 16);
    if (size == 0) break;
    out += body.substr(eol + 2, size);
    pos = eol + 2 + size + 2;
  }
  return out;
}

// One request on its own connection (Connection: close); nullopt when nothing answers.
std::optional<HttpAnswer> http(int port, const std::string& method, const std::string& target,
                               const std::string& token = "", const std::string& body = "") {
  // Close-on-exec keeps the socket from being inherited by processes that spawn() starts.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A refused connection is an ordinary outcome here: timeToFirstAnswer() polls with it until the
  // server listens.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return std::nullopt;
  }
  const int one = 1;
  // Switches off Nagle's algorithm, so a small write is not held back waiting for an
  // acknowledgement and counted in the timing.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\n";
  if (!token.empty()) request += "Authorization: Bearer " + token + "\r\n";
  // A POST states its length even when the body is empty, so the server knows not to wait for one.
  if (!body.empty() || method == "POST") {
    request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  }
  request += "\r\n" + body;
  for (size_t sent = 0; sent < request.size();) {
    // send may accept only part of the data, hence the loop. MSG_NOSIGNAL makes a closed
    // connection an error return instead of a SIGPIPE that would end the benchmark.
    const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      close(fd);
      return std::nullopt;
    }
    sent += static_cast<size_t>(n);
  }
  std::string raw;
  char buf[65536];
  // Because the request asks for Connection: close, the end of the stream marks the end of the
  // answer and Content-Length need not be read.
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) raw.append(buf, static_cast<size_t>(n));
  close(fd);
  const size_t split = raw.find("\r\n\r\n");
  // Twelve bytes is the length of "HTTP/1.1 200". The status digits start at offset 9, and atoi
  // stops at the space after them.
  if (raw.size() < 12 || split == std::string::npos) return std::nullopt;
  HttpAnswer a{std::atoi(raw.c_str() + 9), raw.substr(split + 4)};
  std::string head = raw.substr(0, split);
  // Header names are case-insensitive, so a lower-cased copy of the head is searched; the body is
  // left as received.
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
  if (head.find("transfer-encoding: chunked") != std::string::npos) a.body = decodeChunked(a.body);
  return a;
}

// Binds with port 0, which makes the kernel pick a free one, then reads back which it was. The
// socket is closed before returning so that the server about to start can bind the port.
int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envText(extraEnv);
  // The extra variables come before the inherited ones, so a lookup that takes the first match, as
  // glibc's getenv does, finds the override when a name appears twice.
  for (char** e = environ; *e; ++e) envText.emplace_back(*e);
  std::vector<char*> env;
  // Pointers are taken only once envText is complete, since a growing vector moves its strings.
  for (std::string& e : envText) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // Sends the child's output to /dev/null, so it cannot mix with the table or the progress lines.
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so the first argument has to be a path. A failed start gives
  // -1, which stop() ignores.
  if (posix_spawn(&pid, args[0], &files, nullptr, args.data(), env.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&files);
  return pid;
}

void stop(pid_t pid) {
  // The guard is essential: kill with -1 signals every process the user may signal, and with 0 the
  // whole process group.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // Allows 200 waits of 10 ms, about 2 seconds, for an orderly exit before SIGKILL. waitpid also
  // reaps the child, so no zombie remains.
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Milliseconds from spawning to the first 200 on `target`; NAN when it never answers within 10 s.
double timeToFirstAnswer(pid_t pid, int port, const std::string& target, const SteadyClock::time_point start) {
  // `start` is taken by the caller before spawning, so creating the process is part of the figure.
  // The 200 µs pause between attempts limits how finely it can be measured.
  while (msSince(start) < 10000) {
    if (auto a = http(port, "GET", target); a && a->status == 200) return msSince(start);
    // A child that has already exited will never answer, so this gives up at once instead of using
    // the full 10 seconds.
    if (waitpid(pid, nullptr, WNOHANG) == pid) return NAN;
    usleep(200);
  }
  return NAN;
}

double residentMb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The kernel reports kB, so "VmRSS: 20480 kB" becomes 20.0 MB; std::stod skips the leading
    // blanks and stops before the unit.
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  }
  return NAN;
}

// The baseline web server: nginx when the machine has it, else this program's minimal listener.
struct Baseline {
  std::string name;
  // Returns the child's process id; the caller must end it with stop().
  std::function<pid_t(int port)> start;
};

Baseline baseline(const std::string& self, const fs::path& work) {
  if (fs::exists("/usr/sbin/nginx")) {
    // Captures `work` by value, because the function object outlives this call.
    return {"nginx", [work](int port) {
              const fs::path prefix = work / "nginx";
              fs::create_directories(prefix / "tmp");
              std::ofstream conf(prefix / "nginx.conf");
              const std::string tmp = (prefix / "tmp").string();
              // With daemon and master process off, nginx stays the very process that was spawned,
              // so the returned id is the one to stop. The pid, log and temporary paths all point
              // into the scratch directory, so no system directory has to be writable.
              conf << "daemon off; master_process off; worker_processes 1; pid " << (prefix / "nginx.pid").string()
                   << "; error_log " << (prefix / "error.log").string() << ";\nevents { worker_connections 64; }\n"
                   << "http { access_log off; client_body_temp_path " << tmp << "; proxy_temp_path " << tmp
                   << "; fastcgi_temp_path " << tmp << "; uwsgi_temp_path " << tmp << "; scgi_temp_path " << tmp
                   << ";\n  server { listen 127.0.0.1:" << port << "; location / { return 200 'ok'; } } }\n";
              // The file must be closed before nginx starts, or part of its text could still sit
              // in the stream's buffer.
              conf.close();
              return spawn({"/usr/sbin/nginx", "-e", (prefix / "error.log").string(), "-p", prefix.string(), "-c",
                            (prefix / "nginx.conf").string()},
                           {});
            }};
  }
  return {"minimal listener", [self](int port) { return spawn({self, "--listen", std::to_string(port)}, {}); }};
}

// A listener that answers every request with 200, for the start-up baseline.
int listenForever(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  // Allows the bind even if old connections on this port are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) return 1;
  for (;;) {
    // Serves one connection at a time and leaves this loop only when the process is ended by a
    // signal. A return value of 1 means the port could not be bound or listened on.
    const int c = accept(fd, nullptr, nullptr);
    if (c < 0) continue;
    char buf[4096];
    (void)recv(c, buf, sizeof buf, 0);
    // Content-Length 2 covers the "ok". The send below uses the array size less one, to leave out
    // the string's terminating zero.
    const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    (void)send(c, answer, sizeof answer - 1, MSG_NOSIGNAL);
    close(c);
  }
}

// Measures the program from outside. One server, the last of the start-up rounds, stays up for the
// memory, page and export rows, and both ways out of run() stop it. The admin token is used for
// each export, whatever role the case names.
struct ProcessBench {
  Table& table;
  std::string program;
  std::string self;
  fs::path work;  // XDG_CONFIG_HOME of the program: work/Trevanto/data/trevanto.db
  std::vector<ReadCase> exports;

  void run() {
    table.section("Start-up and memory (the program as its own process, over HTTP)");
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + work.string()};
    std::vector<double> starts;
    pid_t web = -1;
    int port = 0;
    for (int i = 0; i < 7; ++i) {
      // Stops the previous round's server and leaves the new one running, so after the loop `web`
      // and `port` belong to the seventh.
      stop(web);
      port = freePort();
      const auto start = SteadyClock::now();
      web = spawn({program, "-web", "-port", std::to_string(port)}, env);
      starts.push_back(timeToFirstAnswer(web, port, "/api/health", start));
    }
    const Baseline base = baseline(self, work);
    std::vector<double> baseStarts;
    for (int i = 0; i < 7; ++i) {
      const int p = freePort();
      const auto start = SteadyClock::now();
      const pid_t pid = base.start(p);
      baseStarts.push_back(timeToFirstAnswer(pid, p, "/", start));
      stop(pid);
    }
    table.add({"start-up in -web mode to the first answer", ms(median(starts)), ms(median(baseStarts)),
               ratioText(median(starts) / median(baseStarts)), "≤ 3×", "raw: " + base.name});

    std::vector<double> helps, empties;
    for (int i = 0; i < 7; ++i) {
      auto start = SteadyClock::now();
      pid_t pid = spawn({program, "-h"}, env);
      waitpid(pid, nullptr, 0);
      helps.push_back(msSince(start));
      start = SteadyClock::now();
      // Spawning this benchmark with --noop returns from the first line of main(), which leaves
      // just the cost of creating, loading and ending a process.
      pid = spawn({self, "--noop"}, {});
      waitpid(pid, nullptr, 0);
      empties.push_back(msSince(start));
    }
    table.add({"trevanto -h", ms(median(helps)), ms(median(empties)), ratioText(median(helps) / median(empties)),
               "", "raw: an empty process of this benchmark"});

    // Gives the server half a second to settle. The idle figure has to be taken before the
    // sign-in, lists and exports, which would add to its memory.
    usleep(500000);
    const double idle = residentMb(web);
    table.add({"resident memory, -web, idle", mb(idle), "", "", "≤ 30 MB", ""});

    auto login = http(port, "POST", "/api/auth/login", "", R"({"username":"admin","password":"bench-admin"})");
    std::string token;
    if (login && login->status == 200) {
      // A missing token gives an empty string, which the next check reports as a failed sign-in.
      token = json::parse(login->body, nullptr, false).value("/data/token"_json_pointer, std::string());
    }
    if (token.empty()) {
      table.add({"sign-in over HTTP", "—", "", "", "", "failed"});
      return stop(web);
    }
    smallListDuringExport(port, token);

    // Eight order exports at once, then every export once.
    std::vector<std::thread> parallel;
    // Each thread opens its own connection. They use port and token by reference, which is sound
    // because the join below comes before either goes away.
    for (int i = 0; i < 8; ++i) parallel.emplace_back([&] { (void)http(port, "GET", "/api/orders/export", token); });
    for (std::thread& t : parallel) t.join();
    int ran = 0;
    for (const ReadCase& e : exports) {
      // Only answers with status 200 are counted, so the note shows how many exports really ran.
      if (auto a = http(port, "GET", target(e), token); a && a->status == 200) ++ran;
    }
    usleep(300000);
    const double after = residentMb(web);
    char note[96];
    // The plus flag prints the sign even for growth: 20 MB idle and 45.5 MB after gives "+25.5
    // MB".
    std::snprintf(note, sizeof note, "%+.1f MB over idle; 8 order exports at once, then %d exports", after - idle,
                  ran);
    table.add({"resident memory after the exports", mb(after), mb(idle), ratioText(after / idle),
               "≤ idle + 64 MB", note});
    stop(web);
  }

  // Builds the request target for the wire, with names and values encoded: a store_id of 37 on
  // /signs becomes "/api/signs?store_id=37".
  static std::string target(const ReadCase& c) {
    std::string t = "/api" + c.path;
    for (size_t i = 0; i < c.query.size(); ++i) {
      t += (i ? "&" : "?") + percentEncode(c.query[i].first) + "=" + percentEncode(c.query[i].second);
    }
    return t;
  }

  // A small page while the order export runs, against the same page alone.
  void smallListDuringExport(int port, const std::string& token) {
    const std::string small = "/api/skus?page=1&page_size=20";
    std::vector<double> idle, during;
    for (int i = 0; i < 9; ++i) {
      const auto start = SteadyClock::now();
      (void)http(port, "GET", small, token);
      idle.push_back(msSince(start));
    }
    for (int i = 0; i < 5; ++i) {
      std::thread exporter([&] { (void)http(port, "GET", "/api/orders/export", token); });
      // A head start of 20 ms, so the export is under way when the small page is requested.
      usleep(20000);
      const auto start = SteadyClock::now();
      (void)http(port, "GET", small, token);
      // Taken before the join, so the rest of the export does not count towards the page's time.
      // The join then keeps one round's export from running into the next.
      during.push_back(msSince(start));
      exporter.join();
    }
    table.add({"GET /skus (page of 20) while the order export runs", ms(median(during)), ms(median(idle)),
               ratioText(median(during) / median(idle)), "", "raw: the same request alone"});
  }
};

// ---- the machine ----

std::string firstLineWith(const char* file, const char* key) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    // Returns what follows the first colon, blanks included, so callers trim it. A key that is not
    // found gives an empty string.
    if (line.rfind(key, 0) == 0) return line.substr(line.find(':') + 1);
  }
  return "";
}

std::string machine() {
  utsname u{};
  uname(&u);
  std::string cpu = tv::trim(firstLineWith("/proc/cpuinfo", "model name"));
  // /proc/meminfo counts in kB, so 16777216 becomes 16 GB after dividing twice by 1024.
  const double memGb = std::stod(tv::trim(firstLineWith("/proc/meminfo", "MemTotal")).c_str()) / 1024 / 1024;
  char buf[512];
  std::snprintf(buf, sizeof buf, "%s, %u cores online, %.0f GB memory, %s %s, SQLite %s, g++ %s", cpu.c_str(),
                std::thread::hardware_concurrency(), memGb, u.sysname, u.release, sqlite3_libversion(), __VERSION__);
  return buf;
}

// Returns 2, so a wrong command line can be told from a run that failed with 1.
int usage() {
  std::fputs("usage: bench_api --data FILE.db --program PATH/trevanto [--only TEXT] [--cache-size KIB] [--statements 1]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The two helper modes must be handled before any other work, since they run as children whose
  // start-up is itself being timed.
  if (argc == 2 && std::string(argv[1]) == "--noop") return 0;
  if (argc == 3 && std::string(argv[1]) == "--listen") return listenForever(std::atoi(argv[2]));
  std::string data, program, only, cacheKib;
  bool statements = false;
  // Options are read as pairs of flag and value; a flag that is not known prints the usage and
  // ends the run.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--data") data = argv[i + 1];
    else if (flag == "--program") program = argv[i + 1];
    else if (flag == "--only") only = argv[i + 1];
    else if (flag == "--cache-size") cacheKib = argv[i + 1];
    else if (flag == "--statements") statements = std::string(argv[i + 1]) == "1";
    else return usage();
  }
  if (data.empty() || program.empty() || !fs::exists(data)) return usage();
  program = fs::absolute(program).string();
  // The benchmark starts itself again for --listen and --noop, so it needs the real path of its
  // own executable.
  const std::string self = fs::canonical("/proc/self/exe").string();

  // A copy of the data, laid out as the program's own data directory, removed on every way out.
  struct WorkDir {
    // The process id in the name keeps runs at the same time apart. Removal uses the overload that
    // reports through an error code, because an exception leaving a destructor would normally
    // terminate the program.
    fs::path path = fs::temp_directory_path() / ("trevanto-bench-" + std::to_string(getpid()));
    ~WorkDir() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } workDir;
  const fs::path& work = workDir.path;
  const fs::path dataDir = work / "Trevanto" / "data";
  fs::create_directories(dataDir);
  const std::string dbPath = (dataDir / "trevanto.db").string();
  fs::copy_file(data, dbPath);

  // The table goes to the standard output; the router's request log to /dev/null.
  FILE* out = fdopen(dup(1), "w");
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  Table table(out);
  std::fprintf(out, "Machine: %s\n\n", machine().c_str());

  // The last day of the data is "today", mid-morning.
  std::string end;
  {
    sqlite3* probe = nullptr;
    sqlite3_open_v2(dbPath.c_str(), &probe, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(probe, "SELECT MAX(task_date), (SELECT COUNT(1) FROM order_h) FROM task", -1, &stmt, nullptr);
    // MAX over an empty table still gives one row, holding NULL, so the text pointer needs its own
    // test. `end` then stays empty.
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0)) {
      end = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      std::fprintf(out, "Data: %s, %lld orders, last day %s\n\n", fs::path(data).filename().c_str(),
                   static_cast<long long>(sqlite3_column_int64(stmt, 1)), end.c_str());
    }
    sqlite3_finalize(stmt);
    sqlite3_close(probe);
  }
  // The code below cuts year, month and day from fixed positions, so `end` must be a date of the
  // form YYYY-MM-DD.
  if (!db::IsDate(end)) return usage();
  const std::string month = end.substr(0, 7);
  // The day before the first of the month always falls in the previous month, whatever its length,
  // and across a year's end too.
  const std::string lastMonth = db::AddDays(month + "-01", -1).substr(0, 7);
  // Both ends of a range count, hence one day less: for 2026-03-15 these give 2026-02-14 (30 days)
  // and 2025-03-16 (365 days).
  const std::string monthStart = db::AddDays(end, -29), yearStart = db::AddDays(end, -364);
  // For the same date this gives 2025-04, so the monthly reports run from 2025-04 to 2026-03,
  // which is twelve months.
  const std::string yearStartMonth = db::AddDays(end, -334).substr(0, 7);
  const std::string yesterday = db::AddDays(end, -1);

  // Targets are text for the table; the program does not compare a measured ratio with them.
  const std::string list = "≤ 1.3×", exportTarget = "≤ 4×", report = "≤ 1.5×";
  // Used twice: ProcessBench requests these over HTTP for the memory rows, and the last page group
  // below times them in this process.
  const std::vector<ReadCase> exports = {
      {"/orders/export", {}, "admin", exportTarget},
      {"/orders/export", {{"order_date", end}}, "admin", exportTarget},
      {"/skus/export", {}, "admin", exportTarget},
      {"/stores/export", {}, "admin", exportTarget},
      {"/vehicles/export", {}, "admin", exportTarget},
      {"/drivers/export", {}, "admin", exportTarget},
      {"/logs/export", {}, "admin", exportTarget},
      {"/stock/export", {}, "admin", exportTarget},
      {"/tasks/export", {}, "admin", exportTarget},
      {"/picks/export", {}, "admin", exportTarget},
      {"/loads/export", {}, "admin", exportTarget},
      {"/tracks/export", {}, "admin", exportTarget},
      {"/signs/export", {}, "admin", exportTarget},
      {"/crates/export", {}, "admin", exportTarget},
      {"/freight/export", {}, "admin", exportTarget},
      {"/reports/ontime/export", {{"start", yearStart}, {"end", end}}, "admin", exportTarget},
      {"/reports/diff/export", {{"start", yearStart}, {"end", end}}, "admin", exportTarget},
      {"/reports/summary/export", {{"start", yearStart}, {"end", end}}, "admin", exportTarget},
      {"/reports/crate/export", {{"start", yearStartMonth}, {"end", month}}, "admin", exportTarget},
      {"/reports/freight/export", {{"start", yearStartMonth}, {"end", month}}, "admin", exportTarget},
  };

  // Must finish before OpenDatabase, since the child works on the same file. It also runs on the
  // real date, because SetClock below affects only this process.
  if (only.empty()) ProcessBench{table, program, self, work, exports}.run();

  // The moment is worked out once, when the lambda is created, so the clock stands still at 10:00
  // local time. struct tm counts years from 1900 and months from 0: 2026-03 becomes 126 and 2. An
  // isdst of -1 lets mktime decide on summer time.
  db::SetClock([moment = [&] {
    std::tm tm{};
    tm.tm_year = std::stoi(end.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(end.substr(5, 2)) - 1;
    tm.tm_mday = std::stoi(end.substr(8, 2));
    tm.tm_hour = 10;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
  }()] { return moment; });
  if (!db::OpenDatabase(dbPath, db::Installation{})) return 1;
  // SQLite reads a negative cache size as KiB and a positive one as pages, so 8192 on the command
  // line is sent as -8192, or 8 MiB.
  if (!cacheKib.empty() && !db::ExecScript("PRAGMA cache_size=-" + std::to_string(std::stoll(cacheKib)))) return 1;
  InProcess api;
  // The first argument is the key that ReadCase::role refers to, so a role used in the lists below
  // must be signed in here.
  if (!api.signIn("admin", "admin", "bench-admin") || !api.signIn("store", "store", "bench-default") ||
      !api.signIn("driver", "driver", "bench-default")) {
    std::fputs("bench_api: sign-in failed\n", stderr);
    return 1;
  }
  // Reads the size back from the open connection, so the raw side gets the same cache with or
  // without --cache-size. The fallback of -2000 is SQLite's usual default.
  Bench bench{api, table, dbPath, db::QueryInt("PRAGMA cache_size").value_or(-2000), only, statements};

  // Each title opens a section. Cases that use the store or driver account carry a label, because
  // their path and query alone would repeat the name of the admin row.
  const std::vector<std::pair<std::string, std::vector<ReadCase>>> pages = {
      {"List pages (count + page of 20; unpaged lists whole)",
       {
           {"/orders", {}},
           {"/orders", {{"order_date", end}}},
           {"/orders", {{"status", "待审核"}}},
           {"/orders", {{"store_id", "37"}}},
           {"/orders", {{"line_id", "3"}}},
           {"/orders", {{"keyword", "城东"}}},
           {"/orders", {{"page", "500"}}},
           {"/orders", {}, "store", "", "GET /orders (store account: its own store)"},
           {"/skus", {}},
           {"/skus", {{"temp_layer", "冷藏"}}},
           {"/skus", {{"keyword", "乳品"}}},
           {"/stores", {}},
           {"/stores", {{"line_id", "2"}}},
           {"/lines", {}},
           {"/vehicles", {}},
           {"/drivers", {}},
           {"/users", {}},
           {"/logs", {}},
           {"/logs", {{"module", "门店要货"}}},
           {"/logs", {{"date", yesterday}}},
           {"/logs", {{"keyword", "MD-2026"}}},
           {"/stock", {}},
           {"/stock", {{"alert", "1"}}},
           {"/stock/checks", {}},
           {"/waves", {{"wave_date", end}}},
           {"/waves", {}},
           {"/tasks", {}},
           {"/tasks", {{"task_date", end}}},
           {"/tasks", {{"status", "配送中"}}},
           {"/tasks", {{"keyword", "粤K"}}},
           {"/tasks", {}, "driver", "", "GET /tasks (driver account: its own line)"},
           {"/picks", {{"task_date", end}}},
           {"/picks", {{"status", "待拣货"}}},
           {"/picks", {}},
           {"/loads", {{"task_date", end}}},
           {"/loads", {}},
           {"/tracks", {{"task_date", yesterday}}},
           {"/tracks", {{"store_id", "37"}}},
           {"/tracks", {}},
           {"/signs", {{"date", yesterday}}},
           {"/signs", {{"store_id", "37"}}},
           {"/signs", {{"status", "存在差异"}}},
           {"/signs", {}, "store", "", "GET /signs (store account: its own store)"},
           {"/signs", {}},
           {"/signs/diffs", {{"handle_status", "待处理"}}},
           {"/signs/diffs", {}},
           {"/crates", {{"month", month}}},
           {"/crates", {}},
           {"/freight", {{"period", lastMonth}}},
           {"/freight", {}},
       }},
      {"Dashboard and reports",
       {
           {"/dashboard", {}, "admin", report},
           {"/reports/ontime", {{"start", monthStart}, {"end", end}}, "admin", report},
           {"/reports/ontime", {{"start", yearStart}, {"end", end}}, "admin", report},
           {"/reports/diff", {{"start", monthStart}, {"end", end}}, "admin", report},
           {"/reports/diff", {{"start", yearStart}, {"end", end}}, "admin", report},
           {"/reports/summary", {{"start", monthStart}, {"end", end}}, "admin", report},
           {"/reports/summary", {{"start", yearStart}, {"end", end}}, "admin", report},
           {"/reports/crate", {{"start", lastMonth}, {"end", lastMonth}}, "admin", report},
           {"/reports/crate", {{"start", yearStartMonth}, {"end", month}}, "admin", report},
           {"/reports/freight", {{"start", lastMonth}, {"end", lastMonth}}, "admin", report},
           {"/reports/freight", {{"start", yearStartMonth}, {"end", month}}, "admin", report},
       }},
      {"Exports (the whole workbook)", exports},
  };
  for (const auto& [title, cases] : pages) {
    table.section(title);
    // Copied, so an empty target can be filled in without touching the constant list.
    for (ReadCase c : cases) {
      if (c.target.empty()) c.target = list;
      bench.read(c);
    }
  }

  auto rows = [](const std::string& sql, const db::Args& args = {}) {
    // A failed query gives an empty array, so the case is then listed as having nothing to act on.
    return db::QueryMaps(sql, args).value_or(json::array());
  };
  table.section("Changing operations (each call once; the raw side replays them on a copy)");
  // The order counts: each plan queries the live database after the cases above it have changed
  // it.
  const std::vector<Bench::WriteCase> writes = {
      {"POST /orders (createOrder, 14 lines)", "/orders",
       [] {
         std::vector<Bench::Call> calls;
         for (int i = 0; i < 21; ++i) {
           json items = json::array();
           // The 14 items of an order are all different, because k*7 spans only 0 to 91, less than
           // 300. For i=2 and k=3 the sku_id is 1+55 = 56. Quantities run from 1 to 9 and start
           // over.
           for (int k = 0; k < 14; ++k) items.push_back({{"sku_id", 1 + (i * 17 + k * 7) % 300}, {"qty", 1 + k % 9}});
           // Multiplication and remainder bind before the addition, so i=20 gives store 1+60 = 61,
           // and the 21 orders go to 21 different stores.
           calls.push_back({"/orders", json{{"store_id", 1 + i * 3 % 100}, {"items", items}}.dump()});
         }
         return calls;
       },
       "≥ 0.5× raw rate"},
      {"POST /orders/:id/review (approve)", "/orders/0/review",
       [&] {
         std::vector<Bench::Call> calls;
         for (const json& o : rows("SELECT id FROM order_h WHERE status='待审核' AND is_deleted=0 ORDER BY id LIMIT 21")) {
           calls.push_back({"/orders/" + std::to_string(o["id"].get<int64_t>()) + "/review", R"({"action":"approve"})"});
         }
         return calls;
       },
       ""},
      {"POST /picks/:id/confirm (one line short, so it may be confirmed again)", "/picks/0/confirm",
       [&] {
         std::vector<Bench::Call> calls;
         const json picks = rows("SELECT id FROM pick WHERE status='待拣货' AND is_deleted=0 ORDER BY id");
         // Makes 15 calls however few picks are waiting: with four, the remainder goes 0,1,2,3,0
         // and so on. Testing for an empty list avoids a remainder by zero and leaves no calls.
         for (size_t i = 0; i < 15 && !picks.empty(); ++i) {
           const int64_t pick = picks[i % picks.size()]["id"].get<int64_t>();
           json items = json::array();
           for (const json& item :
                rows("SELECT id,qty_plan FROM pick_item WHERE pick_id=? AND is_deleted=0 ORDER BY id", {pick})) {
             const int64_t plan = item["qty_plan"].get<int64_t>();
             // Only the first line of each pick is one short: a plan of 10 is sent as 9 done and 1
             // short. Done plus short equals the plan on each line.
             const int64_t shortQty = items.empty() ? 1 : 0;
             items.push_back({{"id", item["id"]}, {"qty_done", plan - shortQty}, {"qty_short", shortQty}});
           }
           calls.push_back({"/picks/" + std::to_string(pick) + "/confirm", json{{"items", items}}.dump()});
         }
         return calls;
       },
       ""},
      {"POST /signs (createSign)", "/signs",
       [&] {
         std::vector<Bench::Call> calls;
         // Finds pairs of a task and a store that have no sign record yet, with the quantity
         // summed over that store's orders in the wave. Grouping by both columns gives each pair
         // once.
         const json targets = rows(
             "SELECT t.id AS task_id,o.store_id,SUM(wo.qty) AS qty FROM task t "
             "JOIN wave_order wo ON wo.wave_id=t.wave_id AND wo.is_deleted=0 JOIN order_h o ON o.id=wo.order_id "
             "WHERE t.status='配送中' AND t.is_deleted=0 AND NOT EXISTS (SELECT 1 FROM sign s WHERE s.task_id=t.id "
             "AND s.store_id=o.store_id AND s.is_deleted=0) GROUP BY t.id,o.store_id ORDER BY t.id,o.store_id "
             "LIMIT 21");
         for (size_t i = 0; i < targets.size(); ++i) {
           const json& t = targets[i];
           // Every second sign reports a shortage of one: with 50 due and i=1 it sends 49 received
           // and 1 short, so the two still add up to the quantity due.
           const int64_t shortQty = i % 2;
           calls.push_back({"/signs", json{{"task_id", t["task_id"]}, {"store_id", t["store_id"]},
                                           {"qty_recv", t["qty"].get<int64_t>() - shortQty}, {"short_qty", shortQty},
                                           {"crate_lent", 3}, {"crate_returned", 2}, {"remark", "外箱破损"}}
                                          .dump()});
         }
         return calls;
       },
       ""},
      {"POST /freight/generate (one month, again)", "/freight/generate",
       [&] { return std::vector<Bench::Call>(5, {"/freight/generate", json{{"period", lastMonth}}.dump()}); }, ""},
  };
  for (const Bench::WriteCase& w : writes) bench.write(w);

  (void)db::Close();
  // Nothing of the table reaches the output before this point, so a run that returns early leaves
  // only the lines about the machine and the data.
  table.print();
  return 0;
}
