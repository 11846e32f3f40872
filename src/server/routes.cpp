// The route table: every API path below "/api", its access and its handler.
#include "server/auth.h"
#include "server/handlers/handlers.h"
#include "server/router.h"

namespace tv {

// Passes the table to the router together with the client tree. The table is a local static, so it
// is built on the first call and reused by later ones, and C++ makes that first build happen once
// even when threads race for it.
Router NewRouter(ClientTree client) {
  // A route is told apart by method and path together, so /stores/:id stands here three times,
  // with store.view for GET and store.edit for PUT and DELETE. Row order doesn't decide between
  // overlapping paths: GET /stores/export fits both /stores/:id, rank "01", and /stores/export,
  // rank "00", and by the rule for rank in router.h the literal row wins although it stands later.
  // The text columns are string_views, so a new row needs text that outlives its users, as string
  // literals do. Login has to stay kPublic because no session exists yet.
  static const std::vector<RouteEntry> kRoutes = {
      {"GET", "/health", kPublic, health},
      {"POST", "/auth/login", kPublic, login},
      {"GET", "/about", kPublic, about},
      {"GET", "/auth/me", kSignedIn, me},
      {"POST", "/auth/logout", kSignedIn, logout},
      {"GET", "/stores", "store.view", listStores},
      {"GET", "/stores/:id", "store.view", getStore},
      {"POST", "/stores", "store.edit", createStore},
      {"PUT", "/stores/:id", "store.edit", updateStore},
      {"DELETE", "/stores/:id", "store.edit", deleteStore},
      {"GET", "/stores/export", "store.view", exportStores},
      {"GET", "/lines", "line.view", listLines},
      {"POST", "/lines", "line.edit", createLine},
      {"PUT", "/lines/:id", "line.edit", updateLine},
      {"DELETE", "/lines/:id", "line.edit", deleteLine},
      {"GET", "/skus", "sku.view", listSKUs},
      {"POST", "/skus", "sku.edit", createSKU},
      {"PUT", "/skus/:id", "sku.edit", updateSKU},
      {"DELETE", "/skus/:id", "sku.edit", deleteSKU},
      {"GET", "/skus/export", "sku.export", exportSKUs},
      {"GET", "/orders", "order.view", listOrders},
      {"GET", "/orders/export", "order.export", exportOrders},
      {"GET", "/orders/:id", "order.view", getOrder},
      {"POST", "/orders", "order.create", createOrder},
      {"PUT", "/orders/:id", "order.edit", updateOrder},
      {"DELETE", "/orders/:id", "order.delete", deleteOrder},
      {"POST", "/orders/:id/review", "order.approve", reviewOrder},
      {"GET", "/loads", "load.view", listLoads},
      {"GET", "/loads/export", "load.view", exportLoads},
      {"POST", "/loads/:taskId/verify", "load.verify", verifyLoad},
      {"POST", "/loads/:taskId/dispatch", "load.dispatch", dispatchTask},
      {"GET", "/tracks", "track.view", listTracks},
      {"GET", "/tracks/export", "track.view", exportTracks},
      {"POST", "/tracks/punch", "track.punch", punchTrack},
      {"GET", "/vehicles", "vehicle.view", listVehicles},
      {"GET", "/vehicles/export", "vehicle.view", exportVehicles},
      {"POST", "/vehicles", "vehicle.edit", createVehicle},
      {"PUT", "/vehicles/:id", "vehicle.edit", updateVehicle},
      {"DELETE", "/vehicles/:id", "vehicle.edit", deleteVehicle},
      {"GET", "/drivers", "driver.view", listDrivers},
      {"GET", "/drivers/export", "driver.view", exportDrivers},
      {"POST", "/drivers", "driver.edit", createDriver},
      {"PUT", "/drivers/:id", "driver.edit", updateDriver},
      {"DELETE", "/drivers/:id", "driver.edit", deleteDriver},
      {"GET", "/users", "setting.view", listUsers},
      {"POST", "/users", "setting.user", createUser},
      {"PUT", "/users/:id", "setting.user", updateUser},
      {"DELETE", "/users/:id", "setting.user", deleteUser},
      {"POST", "/users/:id/reset-password", "setting.user", resetPassword},
      {"GET", "/roles", "setting.view", listRoles},
      {"PUT", "/roles/:code", "setting.role", updateRole},
      {"GET", "/config", "setting.view", getConfigs},
      {"PUT", "/config", "setting.view", saveConfigs},
      {"GET", "/backups", "setting.backup", listBackups},
      {"POST", "/backups", "setting.backup", createBackup},
      {"POST", "/backups/:id/restore", "setting.backup", restoreBackup},
      {"GET", "/logs", "log.view", listLogs},
      {"GET", "/logs/export", "log.view", exportLogs},
  };
  // The parameter client belongs to this function and isn't used again, so it can be moved into
  // the constructor's by-value parameter.
  return Router(std::move(client), kRoutes);
}

}  // namespace tv
