#pragma once
// Small helpers every business handler shares: paging, settings, value
// conversion, document numbers, data scope, the operation log.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <string_view>
#include <vector>

#include "database/database.h"
#include "database/money.h"
#include "server/context.h"
#include "server/export.h"
#include "server/http.h"

namespace tv {

// The answer to a body that cannot be bound to its request record.
inline constexpr std::string_view kBadBody = "提交的数据格式不正确";

// printf-style formatting for the messages with %d, %s, %.1f, %.2f.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Paging: page (default 1) and page_size (default 20, at most 200).
struct PageParams {
  int64_t limit = 20;
  int64_t offset = 0;
  int64_t page = 1;
  int64_t pageSize = 20;
};
PageParams pageParams(const Request& req);
// {"list":[...],"page":n,"page_size":n,"total":n}
json pagedAnswer(json list, int64_t total, const PageParams& page);

// The WHERE part of a list statement, built filter by filter; starts as "1=1".
class Conditions {
 public:
  Conditions& add(std::string condition, db::Args args = {});
  // "(a LIKE ? OR b LIKE ?)" with the keyword wrapped in "%" for every column.
  Conditions& like(std::initializer_list<std::string_view> columns, std::string_view keyword);
  std::string sql() const;  // joined with " AND "
  const db::Args& args() const { return args_; }
  db::Args& args() { return args_; }

 private:
  std::vector<std::string> conditions_{"1=1"};
  db::Args args_;
};

// Answers a paged list: counts with `countSql` (a failed count leaves total 0),
// then reads the page with `selectSql` + " LIMIT ? OFFSET ?". Both statements end
// in "WHERE " + conditions; `orderBy` follows the conditions of the page query.
// A failing page query answers 500 with `failMessage`.
void answerPage(Context& ctx, std::string_view countSql, std::string_view selectSql, std::string_view orderBy,
                const Conditions& where, std::string_view failMessage);

// A whole list without paging: the rows, or 500 `failMessage`.
void answerRows(Context& ctx, std::string_view sql, const db::Args& args, std::string_view failMessage);

// Binds the body, then normalizes and validates the record when it can:
// `normalize()` trims and fills defaults, `validate()` names the first refusal
// (empty when acceptable). Answers 400 itself and returns false on a refusal.
template <typename R>
bool readRecord(Context& ctx, R& record) {
  if (!ctx.bind(record, kBadBody)) return false;
  if constexpr (requires { record.normalize(); }) record.normalize();
  if constexpr (requires { record.validate(); }) {
    if (std::string refusal = record.validate(); !refusal.empty()) {
      ctx.fail(400, refusal);
      return false;
    }
  }
  return true;
}

// A database result as a step that refuses with `status` and `message` when it failed.
template <typename T>
Step<T> orFail(db::Result<T> result, int status, std::string_view message) {
  if (!result) return refuse(status, message);
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// Runs `work` (db::Tx& → Step<T>) on one transaction and commits it. A refusal
// of the work, or any failure to begin or commit (500 `failMessage`), rolls
// everything back.
template <typename F>
auto inTransaction(std::string_view failMessage, F&& work) -> std::invoke_result_t<F, db::Tx&> {
  using Out = std::invoke_result_t<F, db::Tx&>;
  auto tx = db::Begin();
  if (!tx) return refuse(500, failMessage);
  Out out = work(*tx);
  if (!out) return out;
  if (!tx->Commit()) return refuse(500, failMessage);
  return out;
}

// Settings, read at the moment of use. A number setting that cannot be read
// (not a number, not finite, beyond ±1e10, out of range) gives the fallback.
std::string getCfg(std::string_view key);
double cfgFloat(std::string_view key, double fallback);
int64_t cfgInt(std::string_view key, int64_t fallback);

// Row-map values to plain values.
std::string asString(const json& value);
int64_t asInt64(const json& value);
double asFloat(const json& value);
// The shortest text that reads back as `value`; exponent form at 1e6 and above or below 1e-4.
std::string formatDouble(double value);
// Decimal integer with an optional sign and nothing else.
bool parseInt64(std::string_view text, int64_t& out);
std::string trim(std::string_view text);


// "<prefix>-<YYYYMMDD>-<n>", n = rows whose column starts with the prefix, plus one,
// at least four digits. `table` and `column` are fixed texts of the program.
std::string genNo(std::string_view prefix, std::string_view table, std::string_view column);
std::string genNoTx(db::Tx& tx, std::string_view prefix, std::string_view table, std::string_view column);

// Restricts a list to the store or line the signed-in account is bound to.
void applyScope(const Request& req, Conditions& where, std::string_view lineColumn, std::string_view storeColumn);
// Waves and what hangs on them: a store account reaches those holding a live
// order of its store (`waveColumn` is the wave id), drivers and pickers those
// of their line, as in applyScope.
void applyWaveScope(const Request& req, Conditions& where, std::string_view lineColumn, std::string_view waveColumn);
// The store a store account is bound to; 0 for every other account.
int64_t scopedStoreId(const Request& req);
// Whether the account may act for the store: a store account for its own only.
bool reachesStore(const Request& req, int64_t storeId);
// The live task on the writing transaction. A task outside the line a driver
// or picker is bound to is answered as missing, as the lists hide it.
db::Result<std::optional<db::Row>> findScopedTask(db::Tx& tx, const Request& req, int64_t taskId);

// One operation-log entry. Runs on the plain connection: call it after the transaction.
void logAction(const Request& req, std::string_view module, std::string_view action, std::string_view target,
               std::string_view before, std::string_view after);

// The client's address: the peer, or the forwarding headers a local proxy set;
// "127.0.0.1" for in-process requests from the desktop window.
std::string clientIP(const Request& req);

}  // namespace tv
