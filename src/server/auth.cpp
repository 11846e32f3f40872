#include "server/auth.h"

#include <functional>
#include <mutex>
#include <ranges>
#include <shared_mutex>
#include <unordered_map>

#include "database/crypto.h"
#include "server/helpers.h"

namespace tv {
namespace {

// The user is an immutable snapshot: later changes to the account or role row do not show in it.
// The expiry is set once and not extended by use.
struct Session {
  std::shared_ptr<const User> user;
  std::chrono::system_clock::time_point expiry;
};

class SessionStore {
 public:
  // Stores the session only while `stillValid()` holds. It is asked under the
  // same lock that removeUser takes, and removeUser runs after the write that
  // deleted, disabled or re-keyed the account: so a sign-in that was checked
  // just before such a change either sees it here or has its session removed.
  // Stored first and checked after, outside the lock (the check reads the
  // database): a change that ends the account's sessions after its write
  // either removes this one or is seen by the check.
  bool put(const std::string& token, Session session, const std::function<bool()>& stillValid) {
    {
      std::unique_lock lock(mutex_);
      sessions_[token] = std::move(session);
    }
    if (stillValid()) return true;
    remove(token);
    return false;
  }

  // Returns a copy, so the user stays alive for a running request even if the session is removed
  // meanwhile. Expiry is left to authRequired.
  std::optional<Session> get(const std::string& token) const {
    std::shared_lock lock(mutex_);
    auto it = sessions_.find(token);
    if (it == sessions_.end()) return std::nullopt;
    return it->second;
  }

  void remove(const std::string& token) {
    std::unique_lock lock(mutex_);
    sessions_.erase(token);
  }

  void removeUser(int64_t userId) {
    std::unique_lock lock(mutex_);
    // The map is keyed by token, so finding one account's sessions takes a pass over all entries.
    std::erase_if(sessions_, [userId](const auto& entry) { return entry.second.user->id == userId; });
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, Session> sessions_;
};

SessionStore& sessions() {
  static SessionStore store;
  return store;
}

struct loginReq {
  std::string username;
  std::string password;
  void fields(Binder& b) { b("username", username)("password", password); }
};

}  // namespace

std::vector<std::string> parsePermissions(const json& text) {
  if (!text.is_string()) return {};
  // The false turns off exceptions, so malformed text comes back as a discarded value.
  auto parsed = json::parse(text.get_ref<const std::string&>(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return {};
  std::vector<std::string> out;
  for (const json& item : parsed) {
    // One item that is not a text voids the whole list: ["order.view",5] gives no permissions, not
    // one.
    if (!item.is_string()) return {};
    out.push_back(item.get<std::string>());
  }
  return out;
}

db::Result<std::string> newToken() { return db::RandomHex(32); }

// Three outcomes: an error when no token could be made, an empty optional when stillValid refused,
// otherwise the token.
db::Result<std::optional<std::string>> createSession(std::shared_ptr<const User> user,
                                                     const std::function<bool()>& stillValid) {
  auto token = newToken();
  if (!token) return std::unexpected(token.error());
  if (!sessions().put(*token, Session{std::move(user), db::CurrentTime() + kSessionLifetime}, stillValid)) {
    return std::optional<std::string>{};
  }
  return std::optional<std::string>{*token};
}

void endSessionsOf(int64_t userId) { sessions().removeUser(userId); }

std::string tokenFrom(const Request& req) {
  const std::string header = req.header("Authorization");
  // Seven is the length of "bearer " with its space. The scheme is compared in lower case, so
  // "BEARER abc" yields "abc".
  if (header.size() < 7) return {};
  std::string scheme = header.substr(0, 7);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "bearer ") return {};
  return trim(std::string_view(header).substr(7));
}

namespace {
// The `name` that `sql` reads for a live row; empty for id 0 or a row that is gone.
std::string nameOfRow(const char* sql, int64_t id) {
  if (id == 0) return {};
  auto row = db::QueryOne(sql, {id});
  return row && *row ? asString((**row)["name"]) : std::string();
}
}  // namespace

std::optional<User> buildUser(const db::Row& account) {
  auto role = db::QueryOne("SELECT * FROM sys_role WHERE code=? AND is_deleted=0", {asString(account["role_code"])});
  if (!role || !*role) return std::nullopt;
  User u;
  u.id = asInt64(account["id"]);
  u.username = asString(account["username"]);
  u.realName = asString(account["real_name"]);
  u.roleCode = asString(account["role_code"]);
  u.roleName = asString((**role)["name"]);
  u.lineId = asInt64(account["line_id"]);
  u.storeId = asInt64(account["store_id"]);
  u.permissions = parsePermissions((**role)["permissions"]);
  u.storeName = nameOfRow("SELECT name FROM store WHERE id=? AND is_deleted=0", u.storeId);
  u.lineName = nameOfRow("SELECT name FROM line WHERE id=? AND is_deleted=0", u.lineId);
  return u;
}

bool authRequired(Context& ctx) {
  const std::string token = tokenFrom(ctx.req);
  auto session = token.empty() ? std::nullopt : sessions().get(token);
  if (!session) {
    ctx.fail(401, "登录状态已失效，请重新登录");
    return false;
  }
  // A session from 08:00 still passes at exactly 20:00 and is removed at the first request after
  // that.
  if (db::CurrentTime() > session->expiry) {
    sessions().remove(token);
    ctx.fail(401, "登录状态已过期，请重新登录");
    return false;
  }
  ctx.req.user = session->user;
  return true;
}

bool requirePerm(Context& ctx, std::string_view code) {
  const User* user = ctx.user();
  if (user == nullptr) {
    ctx.fail(401, "请先登录");
    return false;
  }
  // "a|b": either permission lets the request through.
  bool allowed = false;
  for (const auto part : std::views::split(code, '|')) allowed = allowed || user->Has(std::string_view(part));
  if (!allowed) {
    ctx.fail(403, "当前账号没有该操作权限");
    return false;
  }
  return true;
}

namespace {
// A refusal must take as long as a wrong password does, or its speed tells
// which account names exist: verify against a hash of random bytes made once.
void spendVerifyTime(std::string_view password) {
  static const std::string dummy = [] {
    auto secret = db::RandomHex(16);
    auto hash = db::HashPassword(secret ? *secret : std::string(16, 'x'));
    return hash ? *hash : std::string();
  }();
  (void)db::VerifyPassword(password, dummy);
}
}  // namespace

void login(Context& ctx) {
  loginReq req;
  if (!ctx.bind(req, "请输入账号和密码")) return;
  const std::string username = trim(req.username);
  if (username.empty() || req.password.empty()) {
    ctx.fail(400, "请输入账号和密码");
    return;
  }
  auto account = db::QueryOne("SELECT * FROM sys_user WHERE username=? AND is_deleted=0", {username});
  if (!account || !*account) {
    spendVerifyTime(req.password);
    ctx.fail(401, "账号或密码不正确");
    return;
  }
  const db::Row& row = **account;
  if (asString(row["status"]) != "启用") {
    spendVerifyTime(req.password);
    ctx.fail(403, "账号已停用，请联系管理员");
    return;
  }
  // bcrypt runs here, without the database connection.
  if (!db::VerifyPassword(req.password, asString(row["password_hash"]))) {
    ctx.fail(401, "账号或密码不正确");
    return;
  }
  auto user = buildUser(row);
  if (!user) {
    ctx.fail(500, "账号角色配置异常，请联系管理员");
    return;
  }
  auto shared = std::make_shared<const User>(std::move(*user));
  // bcrypt took a while: the account may have been deleted, disabled or given a new password since.
  auto unchanged = [&] {
    auto same = db::QueryOne(
        "SELECT 1 AS ok FROM sys_user WHERE id=? AND is_deleted=0 AND status='启用' AND password_hash=?",
        {shared->id, asString(row["password_hash"])});
    return same && *same;
  };
  auto token = createSession(shared, unchanged);
  if (!token) {
    ctx.fail(500, "无法创建登录会话，请稍后重试");
    return;
  }
  if (!*token) {
    ctx.fail(401, "账号或密码不正确");
    return;
  }
  ctx.req.user = shared;
  logAction(ctx.req, "系统设置", "登录", shared->username, "", "登录系统");
  ordered_json data;
  data["token"] = **token;
  data["user"] = shared->toJson();
  ctx.ok(data);
}

// Uses the user without a null check, so authRequired must have passed first.
void me(Context& ctx) {
  ordered_json data;
  data["user"] = ctx.user()->toJson();
  ctx.ok(data);
}

// Ends only the session of this token; other sessions of the account go on. An unknown token
// removes nothing and still gets the success answer.
void logout(Context& ctx) {
  sessions().remove(tokenFrom(ctx.req));
  ctx.ok(json{{"message", "已退出登录"}});
}

}  // namespace tv
