// The route table: every API path below "/api", its access and its handler.
#include "server/auth.h"
#include "server/handlers/handlers.h"
#include "server/router.h"

namespace tv {

Router NewRouter(ClientTree client) {
  static const std::vector<RouteSpec> kRoutes = {
      {"GET", "/health", kPublic, health},
      {"POST", "/auth/login", kPublic, login},
      {"GET", "/about", kPublic, about},
      {"GET", "/auth/me", kSignedIn, me},
      {"POST", "/auth/logout", kSignedIn, logout},
      {"GET", "/orders", "order.view", listOrders},
      {"GET", "/orders/export", "order.export", exportOrders},
      {"GET", "/orders/:id", "order.view", getOrder},
      {"POST", "/orders", "order.create", createOrder},
      {"PUT", "/orders/:id", "order.edit", updateOrder},
      {"DELETE", "/orders/:id", "order.delete", deleteOrder},
      {"POST", "/orders/:id/review", "order.approve", reviewOrder},
      {"GET", "/logs", "log.view", listLogs},
      {"GET", "/logs/export", "log.view", exportLogs},
  };
  return Router(std::move(client), kRoutes);
}

}  // namespace tv
