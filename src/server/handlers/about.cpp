/*
 * Answers two constant JSON objects, a health status and the product's details, without reading
 * anything from the request or the database.
 */
#include "server/handlers/handlers.h"

namespace tv {

void health(Context& ctx) { ctx.ok(json{{"status", "ok"}}); }

void about(Context& ctx) {
  ctx.ok(json{
      {"name", "鹊程 Trevanto"},
      {"version", "V1.0.0"},
      {"product", "trevanto"},
      {"developer", "澄岭软件"},
      {"phone", "0668-2260 8800"},
      {"tech", "C++23 · SQLite · cpp-httplib · nlohmann/json · libxlsxwriter · Vue 3 · Element Plus · WebKitGTK"},
      {"description", "面向连锁超市配送中心的一体化单机管理软件"},
  });
}

}  // namespace tv
