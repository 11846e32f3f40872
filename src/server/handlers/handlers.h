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

// users.cpp
void listUsers(Context& ctx);
void createUser(Context& ctx);
void updateUser(Context& ctx);
void deleteUser(Context& ctx);
void resetPassword(Context& ctx);
void listRoles(Context& ctx);
void updateRole(Context& ctx);

// config.cpp
void getConfigs(Context& ctx);
void saveConfigs(Context& ctx);

// backups.cpp
void listBackups(Context& ctx);
void createBackup(Context& ctx);
void restoreBackup(Context& ctx);

// logs.cpp
void listLogs(Context& ctx);
void exportLogs(Context& ctx);

}  // namespace tv
