/*
 * Gives the request handlers one common shape: a free function in namespace tv that takes the
 * request's Context by reference and returns nothing. With no return value to inspect, a handler
 * reports success or failure through that Context. The identical signature lets a table hold them
 * as plain function pointers, so a change to the parameter list has to be made for the whole set
 * at once.
 */
#pragma once
// Every API handler, by business area; the route table in routes.cpp wires them.

#include "server/context.h"

namespace tv {

// about.cpp
void health(Context& ctx);
void about(Context& ctx);

// lines_stores.cpp
void listStores(Context& ctx);
void getStore(Context& ctx);
void createStore(Context& ctx);
void updateStore(Context& ctx);
void deleteStore(Context& ctx);
// Also reached from listStores, which hands the request over when its query carries export=1.
void exportStores(Context& ctx);
void listLines(Context& ctx);
void createLine(Context& ctx);
void updateLine(Context& ctx);
// Refused with 400 while an undeleted store still belongs to the line.
void deleteLine(Context& ctx);

// skus.cpp
void listSKUs(Context& ctx);
void createSKU(Context& ctx);
void updateSKU(Context& ctx);
void deleteSKU(Context& ctx);
void exportSKUs(Context& ctx);

// fleet.cpp
void listVehicles(Context& ctx);
void exportVehicles(Context& ctx);
void createVehicle(Context& ctx);
void updateVehicle(Context& ctx);
void deleteVehicle(Context& ctx);
void listDrivers(Context& ctx);
void exportDrivers(Context& ctx);
void createDriver(Context& ctx);
void updateDriver(Context& ctx);
void deleteDriver(Context& ctx);

// orders.cpp
void listOrders(Context& ctx);
void exportOrders(Context& ctx);
void getOrder(Context& ctx);
void createOrder(Context& ctx);
// Open only while the order awaits review; the sent items replace the whole set of order lines.
void updateOrder(Context& ctx);
// Accepts an order that awaits review or was rejected, and refuses other statuses with 400.
void deleteOrder(Context& ctx);
void reviewOrder(Context& ctx);

// waves.cpp
void generateWaves(Context& ctx);
void listWaves(Context& ctx);
void getWave(Context& ctx);

// tasks.cpp
void listTasks(Context& ctx);
void exportTasks(Context& ctx);
void getTask(Context& ctx);
void getDeliveryNotes(Context& ctx);
void assignTask(Context& ctx);

// picks.cpp
void listPicks(Context& ctx);
void exportPicks(Context& ctx);
void getPick(Context& ctx);
void confirmPick(Context& ctx);

// stock.cpp
void listStock(Context& ctx);
void exportStock(Context& ctx);
void stockIn(Context& ctx);
void stockOut(Context& ctx);
void stockCheck(Context& ctx);
void listStockChecks(Context& ctx);
// loads.cpp
void listLoads(Context& ctx);
void exportLoads(Context& ctx);
// First of two steps: it writes the load record and moves the task to the status that dispatchTask
// starts from.
void verifyLoad(Context& ctx);
// Needs the load record written by verifyLoad and refuses with 400 when there is none.
void dispatchTask(Context& ctx);

// tracks.cpp
void listTracks(Context& ctx);
void exportTracks(Context& ctx);
void punchTrack(Context& ctx);

// signs.cpp
void listSigns(Context& ctx);
void exportSigns(Context& ctx);
void listDiffs(Context& ctx);
void handleDiff(Context& ctx);
void createSign(Context& ctx);

// crates.cpp
void listCrates(Context& ctx);
void exportCrates(Context& ctx);
void returnCrate(Context& ctx);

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
void getCenter(Context& ctx);

// backups.cpp
void listBackups(Context& ctx);
void createBackup(Context& ctx);
void restoreBackup(Context& ctx);

// logs.cpp
void listLogs(Context& ctx);
void exportLogs(Context& ctx);

// freight.cpp
void listFreight(Context& ctx);
void exportFreight(Context& ctx);
void generateFreight(Context& ctx);
void reconcileFreight(Context& ctx);
void registerPayment(Context& ctx);

// reports.cpp
void reportOnTime(Context& ctx);
void reportDiff(Context& ctx);
void reportSummary(Context& ctx);
void reportCrate(Context& ctx);
void reportFreight(Context& ctx);
void exportReport(Context& ctx);

// dashboard.cpp
void dashboard(Context& ctx);

}  // namespace tv
