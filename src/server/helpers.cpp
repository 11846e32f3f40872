/*
 * Gives request handlers their common steps: reading paging numbers from the query, building
 * filtered SQL, reading settings, converting row values, drawing document numbers and finding the
 * client's address. Number parsing is strict throughout: text with anything left over counts as
 * unreadable, and the caller then takes its fallback. Conditions collects SQL fragments and their
 * arguments side by side; the scope functions add to it, and answerPage turns it into a count and
 * a page query. The order of the arguments must follow the order of the placeholders all the way
 * down.
 */
#include "server/helpers.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "server/list_json.h"

namespace tv {

// Formats twice, first without a buffer to learn the length, then into a string of that size. The
// first pass runs on a copy because vsnprintf uses up the va_list it is given. The length leaves
// out the terminator, hence size() + 1, which lands on the string's own closing null. An encoding
// error (negative length) gives an empty string.
std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  va_end(args);
  return out;
}

// from_chars accepts a leading minus but no plus, so the plus is taken off here, and "+-5" is
// refused rather than read as -5. The end check refuses "12a" and the error code refuses values
// beyond 64 bits. For "12a" `out` already holds 12 when false comes back, so use it only after
// true.
bool parseInt64(std::string_view text, int64_t& out) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return false;
  }
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

std::string trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(blanks);
  return std::string(text.substr(first, last - first + 1));
}

namespace {
int64_t positiveQueryInt(const Request& req, std::string_view name, int64_t fallback) {
  int64_t v = 0;
  if (!parseInt64(req.queryValue(name), v) || v <= 0) return fallback;
  return v;
}

// strtod skips leading blanks by itself, so they are refused first to keep the whole text a
// number. The copy supplies the terminator a string_view lacks. Texts such as "inf" and "nan" pass
// here; cfgFloat filters them out.
bool parseDouble(std::string_view text, double& out) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return false;
  std::string copy(text);
  char* end = nullptr;
  out = std::strtod(copy.c_str(), &end);
  return end == copy.c_str() + copy.size();
}
}  // namespace

// Missing, unreadable, zero or negative values take the defaults, and the size is capped before
// the offset is worked out. With page=3 and page_size=500 the size becomes 200 and the offset (3 -
// 1) * 200 = 400.
PageParams pageParams(const Request& req) {
  PageParams p;
  p.page = positiveQueryInt(req, "page", 1);
  p.pageSize = std::min<int64_t>(positiveQueryInt(req, "page_size", 20), 200);
  p.limit = p.pageSize;
  // A page far beyond any table must not overflow; the largest offset simply finds no rows.
  if (__builtin_mul_overflow(p.page - 1, p.pageSize, &p.offset)) p.offset = INT64_MAX;
  return p;
}

json pagedAnswer(json list, int64_t total, const PageParams& page) {
  return {{"list", std::move(list)}, {"total", total}, {"page", page.page}, {"page_size", page.pageSize}};
}

// Arguments are appended in the order of the calls, which is also the order sql() joins the
// fragments in. A condition therefore has to bring exactly the values for its own question marks.
Conditions& Conditions::add(std::string condition, db::Args args) {
  conditions_.push_back(std::move(condition));
  for (auto& a : args) args_.push_back(std::move(a));
  return *this;
}

// The brackets keep the OR terms together once sql() joins them to other conditions with AND. The
// pattern is added once per column because each LIKE has its own placeholder. Column names go into
// the SQL as text, so they must come from the program and not from a request.
Conditions& Conditions::like(std::initializer_list<std::string_view> columns, std::string_view keyword) {
  std::string group = "(";
  const std::string pattern = "%" + std::string(keyword) + "%";
  for (std::string_view column : columns) {
    if (group.size() > 1) group += " OR ";
    group += std::string(column) + " LIKE ?";
    args_.emplace_back(pattern);
  }
  conditions_.push_back(group + ")");
  return *this;
}

std::string Conditions::sql() const {
  std::string out;
  for (const std::string& c : conditions_) {
    if (!out.empty()) out += " AND ";
    out += c;
  }
  return out;
}

void answerPage(Context& ctx, std::string_view countSql, std::string_view selectSql, std::string_view orderBy,
                const Conditions& where, std::string_view failMessage) {
  const PageParams page = pageParams(ctx.req);
  const std::string conditions = where.sql();
  const int64_t total = db::QueryInt(std::string(countSql) + conditions, where.args()).value_or(0);
  // The count has no LIMIT, so it runs with the bare filter arguments. The page query needs limit
  // and then offset behind them, matching the placeholders at the end of its SQL; the copy leaves
  // the caller's conditions as they were.
  db::Args args = where.args();
  args.emplace_back(page.limit);
  args.emplace_back(page.offset);
  std::string sql = std::string(selectSql) + conditions;
  if (!orderBy.empty()) sql += " ORDER BY " + std::string(orderBy);
  sql += " LIMIT ? OFFSET ?";
  auto rows = db::QueryMaps(sql, args);
  if (!rows) {
    ctx.fail(500, failMessage);
    return;
  }
  ctx.ok(pagedAnswer(std::move(*rows), total, page));
}

void answerRows(Context& ctx, std::string_view sql, const db::Args& args, std::string_view failMessage) {
  auto list = listJson(sql, args);
  if (!list) return ctx.fail(500, failMessage);
  ctx.okJson(*list);
}

std::string getCfg(std::string_view key) {
  auto row = db::QueryOne("SELECT value FROM sys_config WHERE key=?", {key});
  // The outer test catches a failed query, the inner one a key without a row. Both, like a value
  // that is not a string, give an empty text, which cfgFloat and cfgInt cannot parse and so answer
  // with their fallback.
  if (!row || !*row) return {};
  const json& v = (**row)["value"];
  return v.is_string() ? v.get<std::string>() : std::string();
}

// No setting is meant to come near this; beyond it a typo like 1e308 would
// make amounts infinite.
constexpr double kSettingBound = 1e10;

double cfgFloat(std::string_view key, double fallback) {
  double v = 0;
  const bool readable = parseDouble(trim(getCfg(key)), v) && std::isfinite(v) && std::fabs(v) <= kSettingBound;
  return readable ? v : fallback;
}

// Whole numbers only: " 12 " reads as 12 after trimming, while "12.5" gives the fallback.
int64_t cfgInt(std::string_view key, int64_t fallback) {
  int64_t v = 0;
  return parseInt64(trim(getCfg(key)), v) ? v : fallback;
}

std::string formatDouble(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char buf[64];
  const double magnitude = std::fabs(value);
  // Zero is excluded because it lies below 1e-4 and would otherwise be written with an exponent.
  // So 0.5 stays "0.5" and 1234567 becomes "1.234567e+06". Fixed form is thus limited to
  // magnitudes under a million, which keeps the text well within the buffer.
  const bool exponent = magnitude != 0 && (magnitude >= 1e6 || magnitude < 1e-4);
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value,
                                 exponent ? std::chars_format::scientific : std::chars_format::fixed);
  return std::string(buf, ec == std::errc() ? end : buf);
}

// Null becomes an empty text and a string comes back without quotes. Booleans, arrays and objects
// fall through to their JSON text, such as "true".
std::string asString(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return {};
    case json::value_t::string: return value.get<std::string>();
    case json::value_t::number_integer: return std::to_string(value.get<int64_t>());
    case json::value_t::number_unsigned: return std::to_string(value.get<uint64_t>());
    case json::value_t::number_float: return formatDouble(value.get<double>());
    default: return value.dump();
  }
}

// A number with a fraction is cut towards zero (12.9 gives 12, -12.9 gives -12), but the string
// "12.9" gives 0, because strings go through parseInt64. Null, booleans and containers give 0 as
// well.
int64_t asInt64(const json& value) {
  switch (value.type()) {
    case json::value_t::string: {
      int64_t v = 0;
      return parseInt64(value.get_ref<const std::string&>(), v) ? v : 0;
    }
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return value.get<int64_t>();
    case json::value_t::number_float: {
      double d = value.get<double>();
      return std::isfinite(d) ? static_cast<int64_t>(std::trunc(d)) : 0;
    }
    default: return 0;
  }
}

double asFloat(const json& value) {
  switch (value.type()) {
    case json::value_t::string: {
      double v = 0;
      return parseDouble(value.get_ref<const std::string&>(), v) ? v : 0;
    }
    case json::value_t::number_integer: return static_cast<double>(value.get<int64_t>());
    case json::value_t::number_unsigned: return static_cast<double>(value.get<uint64_t>());
    case json::value_t::number_float: return value.get<double>();
    default: return 0;
  }
}

namespace {
// `earlier` is the count of numbers already drawn, so 41 gives the ending 0042. The width of four
// is a minimum: 9999 earlier rows give 10000, not a cut number.
std::string numberText(std::string_view prefix, int64_t earlier) {
  std::string date = db::Today();
  std::erase(date, '-');
  return format("%s-%s-%04lld", std::string(prefix).c_str(), date.c_str(), static_cast<long long>(earlier + 1));
}

// Counts the rows whose column starts with the prefix in any ASCII case, as
// LIKE '<prefix>%' does, but as key ranges of the column's unique index (one
// per spelling) instead of a scan of every number ever drawn.
struct PrefixCount {
  std::string sql;
  db::Args args;
};

// Builds one half-open range per spelling: for "ab" these are AB, Ab, aB and ab, the last covering
// "ab" up to but not including "ac". The spellings are distinct and equally long, so a value falls
// into at most one range and the sum counts it once. Their number doubles with each letter, so
// prefixes should stay short; an empty one has no last character to raise.
PrefixCount prefixCount(std::string_view prefix, std::string_view table, std::string_view column) {
  std::vector<std::string> spellings{""};
  for (char c : prefix) {
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::vector<std::string> next;
    for (const std::string& s : spellings) {
      next.push_back(s + upper);
      // A digit has no second case; adding it again would repeat the range and count its rows
      // twice.
      if (lower != upper) next.push_back(s + lower);
    }
    spellings = std::move(next);
  }
  // The leading 0 lets each subquery be appended with a plus sign, giving a single statement with
  // one integer result.
  PrefixCount out{"SELECT 0", {}};
  for (std::string& from : spellings) {
    std::string to = from;
    ++to.back();  // an ASCII letter or digit, never the last byte value
    out.sql += "+(SELECT COUNT(1) FROM " + std::string(table) + " WHERE " + std::string(column) + ">=? AND " +
               std::string(column) + "<?)";
    out.args.emplace_back(std::move(from));
    out.args.emplace_back(std::move(to));
  }
  return out;
}
}  // namespace

std::string genNo(std::string_view prefix, std::string_view table, std::string_view column) {
  const PrefixCount count = prefixCount(prefix, table, column);
  return numberText(prefix, db::QueryInt(count.sql, count.args).value_or(0));
}

// Counts on the transaction itself, so rows it has already inserted are included and a second
// number drawn in it moves on.
std::string genNoTx(db::Tx& tx, std::string_view prefix, std::string_view table, std::string_view column) {
  const PrefixCount count = prefixCount(prefix, table, column);
  return numberText(prefix, tx.QueryInt(count.sql, count.args).value_or(0));
}

// Adds at most one condition, chosen by role. An empty column name means the list has no such
// column, and the matching restriction is then left out.
void applyScope(const Request& req, Conditions& where, std::string_view lineColumn, std::string_view storeColumn) {
  const User* user = req.user.get();
  if (user == nullptr) return;
  if (user->roleCode == "store" && user->storeId > 0 && !storeColumn.empty()) {
    where.add(std::string(storeColumn) + "=?", {user->storeId});
  } else if ((user->roleCode == "driver" || user->roleCode == "picker") && user->lineId > 0 &&
             !lineColumn.empty()) {
    where.add(std::string(lineColumn) + "=?", {user->lineId});
  }
}

int64_t scopedStoreId(const Request& req) {
  const User* user = req.user.get();
  return user != nullptr && user->roleCode == "store" && user->storeId > 0 ? user->storeId : 0;
}

// A scoped id of 0 means the account is not tied to a store, so any store passes.
bool reachesStore(const Request& req, int64_t storeId) {
  const int64_t own = scopedStoreId(req);
  return own == 0 || own == storeId;
}

db::Result<std::optional<db::Row>> findScopedTask(db::Tx& tx, const Request& req, int64_t taskId) {
  Conditions where;
  where.add("k.id=?", {taskId}).add("k.is_deleted=0");
  applyScope(req, where, "k.line_id", "");
  return tx.QueryOne("SELECT k.* FROM task k WHERE " + where.sql(), where.args());
}

void applyWaveScope(const Request& req, Conditions& where, std::string_view lineColumn, std::string_view waveColumn) {
  // EXISTS tests for a matching order without joining it, so a wave with several orders of the
  // store still appears once. The early return keeps the line rule for other accounts.
  if (const int64_t store = scopedStoreId(req); store > 0) {
    where.add("EXISTS (SELECT 1 FROM wave_order wo JOIN order_h oh ON oh.id=wo.order_id WHERE wo.wave_id=" +
                  std::string(waveColumn) + " AND wo.is_deleted=0 AND oh.store_id=?)",
              {store});
    return;
  }
  applyScope(req, where, lineColumn, "");
}

void logAction(const Request& req, std::string_view module, std::string_view action, std::string_view target,
               std::string_view before, std::string_view after) {
  const std::string username = req.user ? req.user->username : std::string();
  // A lost log line must never fail the change it describes.
  (void)db::Exec(
      "INSERT INTO sys_log(username,module,action,target,before_val,after_val,ip,created_at) "
      "VALUES(?,?,?,?,?,?,?,?)",
      {username, module, action, target, before, after, clientIP(req), db::Now()});
}

namespace {
bool isLoopback(std::string_view address) {
  return address.starts_with("127.") || address == "::1" || address.starts_with("::ffff:127.");
}
}  // namespace

// Forwarding headers can hold whatever the sender wrote, so they are read only when the direct
// peer is on this machine, as a local proxy is. X-Forwarded-For lists the original client first,
// hence the part before the first comma; if it is blank, X-Real-IP is tried and then the peer
// itself.
std::string clientIP(const Request& req) {
  if (req.peer.empty()) return "127.0.0.1";
  if (isLoopback(req.peer)) {
    std::string forwarded = req.header("X-Forwarded-For");
    std::string first = trim(std::string_view(forwarded).substr(0, forwarded.find(',')));
    if (!first.empty()) return first;
    std::string real = trim(req.header("X-Real-IP"));
    if (!real.empty()) return real;
  }
  return req.peer;
}

}  // namespace tv
