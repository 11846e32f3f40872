#include <filesystem>
#include <system_error>

#include "database/seed.h"
#include "server/handlers/handlers.h"

namespace tv {
namespace {

// Where a first start that made up passwords left them: the data directory, while the file is there.
// The sign-in page names the folder; the file itself is read only on the machine.
std::string initialPasswordDir() {
  const std::filesystem::path dir = std::filesystem::path(db::Path()).parent_path();
  std::error_code ec;
  return std::filesystem::is_regular_file(dir / db::kInitialPasswordsFile, ec) ? dir.string() : std::string();
}

}  // namespace

void health(Context& ctx) { ctx.ok(json{{"status", "ok"}}); }

void about(Context& ctx) {
  ctx.ok(json{
      {"name", "鹊程 Trevanto"},
      {"version", "V1.0.0"},
      {"product", "trevanto"},
      {"developer", "澄岭软件"},
      {"phone", "0668-2260 8800"},
      {"tech", "C++23 · SQLite · Boost.Beast · nlohmann/json · libxlsxwriter · Vue 3 · Element Plus · WebKitGTK"},
      {"description", "面向连锁超市配送中心的一体化单机管理软件"},
      {"initial_password_dir", initialPasswordDir()},
  });
}

}  // namespace tv
