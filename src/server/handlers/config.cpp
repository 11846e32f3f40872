// System settings: key and value texts in sys_config, read by business code at
// the moment of use, so a saved value applies from the next request on.
#include "database/seed.h"
#include "server/handlers/handlers.h"
#include "server/helpers.h"

namespace tv {
namespace {

// The body as key → value texts; none when it is not an object of texts (null counts as "").
std::optional<std::vector<std::pair<std::string, std::string>>> readSettings(std::string_view body) {
  auto parsed = json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [key, value] : parsed.items()) {
    if (!value.is_string() && !value.is_null()) return std::nullopt;
    out.emplace_back(key, value.is_string() ? value.get<std::string>() : std::string());
  }
  return out;
}

}  // namespace

void getConfigs(Context& ctx) {
  auto rows = db::QueryMaps("SELECT key,value,group_name FROM sys_config WHERE key<>? ORDER BY group_name,key",
                            {db::kDefaultPasswordHashKey});
  if (!rows) {
    ctx.fail(500, "读取系统参数失败");
    return;
  }
  ctx.ok(*rows);
}

void saveConfigs(Context& ctx) {
  auto settings = readSettings(ctx.req.body);
  if (!settings) {
    ctx.fail(400, kBadBody);
    return;
  }
  const std::string now = db::Now();
  {
    auto tx = db::Begin();
    if (!tx) {
      ctx.fail(500, "保存系统参数失败");
      return;
    }
    for (const auto& [rawKey, rawValue] : *settings) {
      const std::string key = trim(rawKey);
      // The default password's hash is no setting: it is neither listed nor written here.
      if (key.empty() || key == db::kDefaultPasswordHashKey) continue;
      auto saved = tx->Exec(
          "INSERT INTO sys_config(key,value,group_name,updated_at) VALUES(?,?,?,?) "
          "ON CONFLICT(key) DO UPDATE SET value=excluded.value,updated_at=excluded.updated_at",
          {key, trim(rawValue), db::kSettingsGroup, now});
      if (!saved) {
        ctx.fail(500, "保存系统参数失败");
        return;
      }
    }
    if (!tx->Commit()) {
      ctx.fail(500, "保存系统参数失败");
      return;
    }
  }
  logAction(ctx.req, "系统参数", "保存", "系统参数", "", "已更新");
  ctx.ok(json{{"message", "系统参数已保存"}});
}

// The centre's name and telephone head every printed pick list and delivery note, so any
// signed-in account reads these two, and only these, of the settings.
void getCenter(Context& ctx) {
  ctx.ok(json{{"center_name", getCfg("center_name")}, {"contact_phone", getCfg("contact_phone")}});
}

}  // namespace tv
