// Accounts and role permissions. The built-in "admin" account and the
// administrator role are protected; changes reach a session at its next
// sign-in, except that a deleted or disabled account, or one whose password
// was reset, is signed out at once.
#include "database/crypto.h"
#include "database/seed.h"
#include "server/auth.h"
#include "server/handlers/handlers.h"
#include "server/helpers.h"

namespace tv {
namespace {

// Serves both as the login name of the built-in account and as the code of the administrator role;
// updateUser compares it with each of them.
constexpr std::string_view kAdmin = "admin";
constexpr std::string_view kEnabled = "启用";
// Counted in bytes, not characters: two Chinese characters of three UTF-8 bytes each already reach
// 6.
constexpr size_t kMinPasswordBytes = 6;

// Shared by createUser and updateUser. updateUser does not use the password field; an existing
// account gets a new password through resetPassword.
struct userReq {
  std::string username;
  std::string password;
  std::string real_name;
  std::string role_code;
  int64_t line_id = 0;
  int64_t store_id = 0;
  std::string status;

  void fields(Binder& b) {
    b("username", username)("password", password)("real_name", real_name)("role_code", role_code)(
        "line_id", line_id)("store_id", store_id)("status", status);
  }
};

struct passwordReq {
  std::string password;
  void fields(Binder& b) { b("password", password); }
};

// The optional keeps a missing list apart from an empty one: updateRole stores "null" for the
// first and "[]" for the second.
struct roleReq {
  std::optional<std::vector<std::string>> permissions;
  void fields(Binder& b) { b("permissions", permissions); }
};

// The message for a password outside bcrypt's limits, or empty.
std::string passwordProblem(std::string_view password) {
  if (password.size() < kMinPasswordBytes) return "密码长度不能少于 6 位";
  if (password.size() > db::kMaxPasswordBytes) return "密码长度不能超过 72 字节";
  return {};
}

// Flattens the two levels of the query result, so a failed query looks like a missing account and
// the callers answer 404 for both.
std::optional<db::Row> findAccount(int64_t id) {
  auto row = db::QueryOne("SELECT * FROM sys_user WHERE id=? AND is_deleted=0", {id});
  return row ? *row : std::nullopt;
}

// A failed query counts as an unknown role, so createUser refuses rather than store a code it
// could not confirm.
bool roleExists(const std::string& code) {
  auto row = db::QueryOne("SELECT id FROM sys_role WHERE code=? AND is_deleted=0", {code});
  return row && *row;
}

// The bcrypt hash of the default account password, kept hidden in sys_config.
std::string defaultPasswordHash() {
  auto row = db::QueryOne("SELECT value FROM sys_config WHERE key=?", {db::kDefaultPasswordHashKey});
  // Empty when the query fails, the row is missing or the value is blank; resetPassword treats all
  // three as no default password being set.
  return row && *row ? asString((**row)["value"]) : std::string();
}

}  // namespace

void listUsers(Context& ctx) {
  Conditions where;
  where.add("u.is_deleted=0");
  // A keyword of blanks only is trimmed to nothing and adds no condition.
  if (const std::string keyword = trim(ctx.query("keyword")); !keyword.empty()) {
    where.like({"u.username", "u.real_name"}, keyword);
  }
  if (const std::string role = ctx.query("role_code"); !role.empty()) where.add("u.role_code=?", {role});
  // The columns are named one by one because u.* would send password_hash to the client. Left
  // joins keep accounts whose role, line or store matches no row, such as those with line_id 0.
  auto rows = db::QueryMaps(
      "SELECT u.id,u.username,u.real_name,u.role_code,u.line_id,u.store_id,u.status,u.created_at,"
      "r.name AS role_name,l.name AS line_name,s.name AS store_name FROM sys_user u "
      "LEFT JOIN sys_role r ON r.code=u.role_code LEFT JOIN line l ON l.id=u.line_id "
      "LEFT JOIN store s ON s.id=u.store_id WHERE " +
          where.sql() + " ORDER BY u.id",
      where.args());
  if (!rows) {
    ctx.fail(500, "查询账号失败");
    return;
  }
  ctx.ok(*rows);
}

void createUser(Context& ctx) {
  userReq req;
  if (!ctx.bind(req, kBadBody)) return;
  // Trimmed before the test, so a name of blanks is refused, and the trimmed form is the one
  // stored and logged.
  req.username = trim(req.username);
  if (req.username.empty()) {
    ctx.fail(400, "请填写登录账号");
    return;
  }
  // The password is measured and hashed exactly as sent; blanks at its ends belong to it.
  if (std::string problem = passwordProblem(req.password); !problem.empty()) {
    ctx.fail(400, problem);
    return;
  }
  if (req.real_name.empty()) req.real_name = req.username;
  if (!roleExists(req.role_code)) {
    ctx.fail(400, "请选择正确的角色");
    return;
  }
  if (req.status.empty()) req.status = kEnabled;
  // Hashing comes after the other checks because bcrypt is slow by design and a request refused
  // anyway should not pay for it.
  auto hash = db::HashPassword(req.password);
  if (!hash) {
    ctx.fail(500, "密码加密失败，请稍后重试");
    return;
  }
  const std::string now = db::Now();
  auto inserted = db::Exec(
      "INSERT INTO sys_user(username,password_hash,real_name,role_code,line_id,store_id,status,created_at,"
      "updated_at) VALUES(?,?,?,?,?,?,?,?,?)",
      {req.username, *hash, req.real_name, req.role_code, req.line_id, req.store_id, req.status, now, now});
  // A name already in use is not looked up beforehand. Whatever makes the insert fail ends here,
  // which is why the message only says the account may already exist.
  if (!inserted) {
    ctx.fail(400, "保存失败，登录账号可能已存在");
    return;
  }
  logAction(ctx.req, "账号管理", "新增", req.username, "", req.real_name + " / " + req.role_code);
  ctx.ok(json{{"message", "账号已创建"}});
}

void updateUser(Context& ctx) {
  userReq req;
  if (!ctx.bind(req, kBadBody)) return;
  const int64_t id = ctx.paramId("id");
  auto account = findAccount(id);
  if (!account) {
    ctx.fail(404, "账号不存在");
    return;
  }
  if (req.username.empty() || req.real_name.empty()) {
    ctx.fail(400, "请填写登录账号和姓名");
    return;
  }
  // Filled in before the check on the built-in account, so leaving the status out does not count
  // as changing it. For other accounts a missing status is saved as enabled too.
  if (req.status.empty()) req.status = kEnabled;
  const std::string oldName = asString((*account)["username"]);
  // The check goes by the stored name, not the one in the request, so sending another username
  // does not get around it. Role and status must both arrive with their fixed values.
  if (oldName == kAdmin && (req.role_code != kAdmin || req.status != kEnabled)) {
    ctx.fail(400, "内置管理员账号的角色和状态不可修改");
    return;
  }
  auto updated = db::Exec(
      "UPDATE sys_user SET username=?,real_name=?,role_code=?,line_id=?,store_id=?,status=?,updated_at=? "
      "WHERE id=? AND is_deleted=0",
      {req.username, req.real_name, req.role_code, req.line_id, req.store_id, req.status, db::Now(), id});
  if (!updated) {
    ctx.fail(400, "保存失败，登录账号可能已存在");
    return;
  }
  // Runs after the update has succeeded, so a failed save leaves the sessions alone. Other changes
  // do not end a session.
  if (req.status != kEnabled) endSessionsOf(id);
  logAction(ctx.req, "账号管理", "编辑", oldName, "", req.username + " / " + req.role_code);
  ctx.ok(json{{"message", "账号已保存"}});
}

void deleteUser(Context& ctx) {
  const int64_t id = ctx.paramId("id");
  auto account = findAccount(id);
  if (!account) {
    ctx.fail(404, "账号不存在");
    return;
  }
  const std::string username = asString((*account)["username"]);
  if (username == kAdmin) {
    ctx.fail(400, "内置管理员账号不能删除");
    return;
  }
  // Compares ids, so administrators cannot delete the account they are working with.
  if (ctx.user()->id == id) {
    ctx.fail(400, "不能删除当前登录账号");
    return;
  }
  // The row stays and is only marked; findAccount and listUsers leave it out through their
  // is_deleted=0 condition.
  if (!db::Exec("UPDATE sys_user SET is_deleted=1,updated_at=? WHERE id=?", {db::Now(), id})) {
    ctx.fail(500, "删除失败");
    return;
  }
  endSessionsOf(id);
  logAction(ctx.req, "账号管理", "删除", username, "", "已删除");
  ctx.ok(json{{"message", "账号已删除"}});
}

void resetPassword(Context& ctx) {
  passwordReq req;
  // The body is bound directly rather than through ctx.bind, after whose failure the other
  // handlers simply return. A request without a body is valid here and asks for the default
  // password; clear() drops whatever was read before the failure.
  if (!Binder::bindBody(ctx.req.body, req)) req.password.clear();  // an unreadable body is an empty password
  // The default password was checked against both limits when it was installed.
  const bool useDefault = req.password.empty();
  if (!useDefault) {
    if (std::string problem = passwordProblem(req.password); !problem.empty()) {
      ctx.fail(400, problem);
      return;
    }
  }
  const int64_t id = ctx.paramId("id");
  auto account = findAccount(id);
  if (!account) {
    ctx.fail(404, "账号不存在");
    return;
  }
  std::string hash;
  if (useDefault) {
    // The stored hash is copied as it is, so the default password itself is never needed in plain
    // text, and accounts reset this way share one hash.
    hash = defaultPasswordHash();
    if (hash.empty()) {
      ctx.fail(400, "未设置默认密码，请输入新密码");
      return;
    }
  } else {
    auto made = db::HashPassword(req.password);
    if (!made) {
      ctx.fail(500, "重置密码失败");
      return;
    }
    hash = std::move(*made);
  }
  if (!db::Exec("UPDATE sys_user SET password_hash=?,updated_at=? WHERE id=?", {hash, db::Now(), id})) {
    ctx.fail(500, "重置密码失败");
    return;
  }
  // Only after the new hash is written: anyone signed in with the old password has to sign in
  // again with the new one.
  endSessionsOf(id);
  logAction(ctx.req, "账号管理", "重置密码", asString((*account)["username"]), "", "已重置");
  ctx.ok(json{{"message", "密码已重置"}});
}

void listRoles(Context& ctx) {
  auto rows = db::QueryMaps("SELECT id,code,name,permissions FROM sys_role WHERE is_deleted=0 ORDER BY id");
  if (!rows) {
    ctx.fail(500, "查询角色失败");
    return;
  }
  // The column holds JSON text; it is replaced in each row by its parsed form, so the client does
  // not receive a string it would have to parse again.
  for (json& row : *rows) row["permissions"] = parsePermissions(row["permissions"]);
  ctx.ok(*rows);
}

void updateRole(Context& ctx) {
  const std::string code = ctx.param("code");
  // Tested on the code from the path before any query, so the administrator role is refused
  // whatever the body contains.
  if (code == kAdmin) {
    ctx.fail(400, "管理员角色拥有全部权限，不可修改");
    return;
  }
  auto role = db::QueryOne("SELECT * FROM sys_role WHERE code=? AND is_deleted=0", {code});
  if (!role || !*role) {
    ctx.fail(404, "角色不存在");
    return;
  }
  roleReq req;
  if (!ctx.bind(req, kBadBody)) return;
  // A missing list is stored as null, which reads back as no permission at all.
  const std::string text = req.permissions ? json(*req.permissions).dump() : "null";
  if (!db::Exec("UPDATE sys_role SET permissions=?,updated_at=? WHERE code=?", {text, db::Now(), code})) {
    ctx.fail(500, "保存权限失败");
    return;
  }
  // The role row was read before the update, so it still holds the old permissions; the entry
  // records old and new text side by side.
  logAction(ctx.req, "角色权限", "编辑", asString((**role)["name"]), asString((**role)["permissions"]), text);
  ctx.ok(json{{"message", "权限已保存，相关账号重新登录后生效"}});
}

}  // namespace tv
