#pragma once
// Every API handler, by business area; the route table in routes.cpp wires them.

#include "server/context.h"

namespace tv {

// about.cpp
void health(Context& ctx);
void about(Context& ctx);

// orders.cpp
void listOrders(Context& ctx);
void exportOrders(Context& ctx);
void getOrder(Context& ctx);
void createOrder(Context& ctx);
void updateOrder(Context& ctx);
void deleteOrder(Context& ctx);
void reviewOrder(Context& ctx);

// logs.cpp
void listLogs(Context& ctx);
void exportLogs(Context& ctx);

}  // namespace tv
