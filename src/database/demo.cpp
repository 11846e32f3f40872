/*
 * Fills the database with a small, internally consistent demonstration data set, from lines and
 * stores through stock and orders to one completed delivery. seedDemo drives it: it walks a list
 * of tables in dependency order and runs a block only when that block's table holds no row. Every
 * statement goes through the caller's Tx, which nothing here commits, so the first error travels
 * up and leaves the caller to drop the whole attempt. One SeedTime supplies all clock values,
 * which keeps timestamps and relative dates in agreement. Later blocks refer to earlier rows
 * either by business number or by literal ids that count on insertion order, so reordering seed
 * rows changes what they point to.
 */
#include "database/demo.h"

#include <cmath>
#include <cstdio>

#include "database/money.h"
#include "database/seed.h"

namespace tv::db {
namespace {

// Placeholder people of the demonstration data, chosen once.
constexpr const char* kStoreManagerSurnames[10] = {"李", "王", "张", "刘", "杨", "赵", "徐", "孙", "马", "朱"};
// The picker and the checker appear only in the finished delivery that seedHistory writes.
constexpr const char* kPickerName = "何秀兰";
constexpr const char* kCheckerName = "罗文斌";

// Placeholder mobile numbers: 139000000NN for store NN, 137000000NN for driver NN.
std::string placeholderPhone(const char* prefix, int n) {
  // Nine prefix digits, two padded digits and the NUL need 12 bytes; n = 1 ends in "01". From n =
  // 100 on the number would grow by a digit.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%02d", prefix, n);
  return buf;
}

// Inserts each row with `tail` (the values every row shares) appended.
Result<void> execAll(Tx& tx, std::string_view sql, const std::vector<Args>& rows, const Args& tail = {}) {
  // Taken by value so that the shared tail can be appended while the caller's rows stay unchanged.
  // The first failing insert ends the loop, and rows already inserted stay in the transaction for
  // the caller to roll back.
  for (Args args : rows) {
    args.insert(args.end(), tail.begin(), tail.end());
    if (auto r = tx.Exec(sql, args); !r) return std::unexpected(r.error());
  }
  return {};
}

// Rows of the whole table, soft-deleted ones included.
Result<bool> tableEmpty(Tx& tx, std::string_view table) {
  // Asked at every start: one row answers it, however large the table has grown.
  auto any = tx.QueryInt("SELECT EXISTS(SELECT 1 FROM " + std::string(table) + ")");
  // EXISTS yields 1 or 0, so 0 means empty. The table name is concatenated because SQL cannot bind
  // an identifier; it comes from the literals in seedDemo.
  if (!any) return std::unexpected(any.error());
  return *any == 0;
}

// Lines go in before stores because each store carries a line_id from 1 to 5, meaning the position
// of its line in the list below.
Result<void> seedLinesAndStores(Tx& tx, const SeedTime& t) {
  const std::vector<Args> lines = {
      {"A1", "城区 A1 线", "城区", 12.5, 1},  {"A2", "城区 A2 线", "城区", 16.8, 2},
      {"A3", "城区 A3 线", "城区", 21.2, 3},  {"B1", "县域 B1 线", "县域", 32.4, 4},
      {"B2", "县域 B2 线", "县域", 28.6, 5},
  };
  // Each line gives five values and the tail adds status and both timestamps, matching the eight
  // placeholders. A new column must be added to the row, the SQL list and the placeholders
  // together.
  if (auto r = execAll(tx,
                       "INSERT INTO line(line_no,name,area_type,mileage,sequence,status,created_at,updated_at) "
                       "VALUES(?,?,?,?,?,?,?,?)",
                       lines, {"正常", t.now, t.now});
      !r) {
    return r;
  }

  // The fourth value is line_id, with two stores on each line. The position in this list matters
  // too: crates, orders, freight and history refer to stores as 1, 2, 3 and so on.
  const std::vector<Args> stores = {
      {"MD-001", "城东店", "直营", 1, "08:00", "10:00", "冷藏柜 6 组", 1800, "城区城东路 1 号", "正常"},
      {"MD-002", "城西店", "直营", 1, "08:00", "10:00", "冷藏柜 4 组", 1200, "城区城西路 2 号", "正常"},
      {"MD-005", "人民路店", "加盟", 2, "09:00", "11:00", "冷藏柜 3 组", 860, "城区人民路 5 号", "正常"},
      {"MD-008", "开发区店", "直营", 2, "09:00", "11:00", "冷藏柜 5 组", 1520, "开发区科技路 8 号", "正常"},
      {"MD-012", "高铁新城店", "直营", 3, "10:00", "12:00", "冷藏柜 4 组", 980, "高铁新城站前路", "正常"},
      {"MD-018", "城北店", "加盟", 3, "10:00", "12:00", "冷藏柜 2 组", 640, "城区城北路 18 号", "正常"},
      {"MD-023", "高州一店", "加盟", 4, "13:00", "15:00", "冷藏柜 3 组", 720, "高州市中山路", "正常"},
      {"MD-026", "化州店", "加盟", 4, "13:00", "15:00", "冷藏柜 2 组", 580, "化州市府前路", "正常"},
      {"MD-031", "电白店", "直营", 5, "14:00", "16:00", "冷藏柜 3 组", 760, "电白区海滨路", "装修停业"},
      {"MD-036", "信宜店", "加盟", 5, "14:00", "16:00", "冷藏柜 2 组", 520, "信宜市人民路", "正常"},
  };
  // Contact and phone differ per store, so the ends of the rows are built here instead of being
  // passed as a shared tail. The index also reads kStoreManagerSurnames, so there may be at most
  // ten stores unless that array grows.
  std::vector<Args> storeRows;
  for (size_t i = 0; i < stores.size(); ++i) {
    Args row = stores[i];
    row.insert(row.end(), {std::string(kStoreManagerSurnames[i]) + "店长",
                           placeholderPhone("139000000", static_cast<int>(i + 1)), "", t.now, t.now});
    storeRows.push_back(std::move(row));
  }
  return execAll(tx,
                 "INSERT INTO store(store_no,name,type,line_id,window_start,window_end,cold_equipment,avg_qty,"
                 "address,status,contact,phone,remark,created_at,updated_at) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                 storeRows);
}

// Goods are written first, because each stock row needs the generated id of its SKU.
Result<void> seedSkusAndStock(Tx& tx, const SeedTime& t) {
  // SKU-10432 has to stay second: seedHistory picks it by the literal id 2. The order items and
  // the stock batches look goods up by sku_no instead, so those numbers must match this list.
  const std::vector<Args> skus = {
      {"SKU-20861", "伊利鲜牛奶 950mL", "冷藏", "乳品", "箱（12 瓶）", 86.4, 108, 21, "2~6℃", 120, 7.2, 0.028},
      {"SKU-10432", "农夫山泉 550mL×24", "常温", "饮料", "箱", 28.8, 36, 365, "常温", 600, 12, 0.032},
      {"SKU-30512", "金龙鱼调和油 5L", "常温", "粮油", "箱（4 桶）", 248, 296, 540, "常温", 300, 20, 0.04},
      {"SKU-40128", "速冻水饺 1kg", "冷冻", "冷冻食品", "箱（10 袋）", 96, 128, 300, "≤-18℃", 200, 10, 0.03},
      {"SKU-20775", "蒙牛酸奶 100g×8", "冷藏", "乳品", "箱（6 组）", 42, 54, 14, "2~6℃", 150, 5, 0.02},
      {"SKU-50231", "抽纸 3 层×6 包", "常温", "日化", "箱", 78, 96, 720, "常温", 400, 4.5, 0.045},
      {"SKU-60344", "散装大米", "常温", "粮油", "kg", 4.2, 5.6, 365, "常温", 500, 1, 0.0012},
      {"SKU-70219", "冷冻鸡翅中 1kg", "冷冻", "冷冻食品", "箱（10 袋）", 168, 210, 300, "≤-18℃", 120, 10, 0.028},
  };
  if (auto r = execAll(tx,
                       "INSERT INTO sku(sku_no,name,temp_layer,category,unit,price_deliver,price_retail,"
                       "shelf_life_days,storage_temp,safety_stock,weight_kg,volume_m3,status,created_at,updated_at) "
                       "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                       skus, {"在售", t.now, t.now});
      !r) {
    return r;
  }

  struct Batch {
    const char* skuNo;
    const char* batchNo;
    std::string expire;
    int64_t qty;
    double price;
    const char* location;
  };
  // Two batches expire relative to the seeding day, in 3 and 7 days, so they are near expiry
  // whenever the data is created; the others have fixed dates. Three quantities lie below the
  // safety stock above: 86 of 120, 62 of 150 and 320 of 500.
  const Batch batches[] = {
      {"SKU-20861", "B20261128", AddDays(t.today, 3), 86, 86.4, "冷藏区 A-01"},
      {"SKU-10432", "B20260901", "2027-06-30", 1260, 28.8, "常温区 C-01"},
      {"SKU-30512", "B20260815", "2027-03-15", 420, 248, "常温区 C-02"},
      {"SKU-40128", "B20260720", "2027-02-20", 268, 96, "冷冻区 F-01"},
      {"SKU-20775", "B20261201", AddDays(t.today, 7), 62, 42, "冷藏区 A-02"},
      {"SKU-50231", "B20261001", "2028-01-01", 980, 78, "常温区 C-03"},
      {"SKU-60344", "B20261101", "2026-12-20", 320, 4.2, "常温区 C-04"},
      {"SKU-70219", "B20260801", "2027-04-10", 156, 168, "冷冻区 F-02"},
  };
  for (const Batch& b : batches) {
    // The result has two layers: the outer one reports a failed statement, the inner one is empty
    // when no SKU has this number. Both are checked before the row is read.
    auto sku = tx.QueryOne("SELECT id FROM sku WHERE sku_no=?", {b.skuNo});
    if (!sku) return std::unexpected(sku.error());
    if (!*sku) return std::unexpected(Error{std::string("演示商品不存在: ") + b.skuNo});
    auto r = tx.Exec(
        "INSERT INTO stock(sku_id,batch_no,expire_date,qty,price,location,created_at,updated_at) "
        "VALUES(?,?,?,?,?,?,?,?)",
        {(**sku)["id"].get<int64_t>(), b.batchNo, b.expire, b.qty, b.price, b.location, t.now, t.now});
    if (!r) return std::unexpected(r.error());
  }
  return {};
}

// The second vehicle, a 6.8 m van for the normal temperature layer, is the one seedHistory assigns
// by the literal id 2.
Result<void> seedVehicles(Tx& tx, const SeedTime& t) {
  const std::vector<Args> vehicles = {
      {"粤K·F2038", "4.2 m 冷藏车", "冷藏", 3500, 18, "自有", "2021-06", 186420, "2026-12-10"},
      {"粤K·F2076", "6.8 m 厢车", "常温", 8000, 42, "自有", "2020-09", 246800, "2027-01-15"},
      {"粤K·F2115", "4.2 m 冷藏车", "冷藏", 3500, 18, "自有", "2022-03", 112600, "2027-02-08"},
      {"粤K·F2093", "6.8 m 厢车", "常温", 8000, 42, "自有", "2021-11", 168300, "2026-12-20"},
      {"粤K·F2120", "依维柯", "常温", 2000, 10, "自有", "2023-05", 64200, "2027-03-01"},
      {"外协-01", "9.6 m 冷藏车", "冷藏", 12000, 55, "外协", "2022-08", 98000, "2026-12-28"},
  };
  return execAll(tx,
                 "INSERT INTO vehicle(plate,model,temp_layer,capacity_kg,volume_m3,own_type,purchase_date,mileage,"
                 "next_service,status,created_at,updated_at) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)",
                 vehicles, {"正常", t.now, t.now});
}

Result<void> seedDrivers(Tx& tx, const SeedTime& t) {
  const std::vector<Args> drivers = {
      {"SJ-01", "A2", "2027-08-20", 1, 260}, {"SJ-02", "B2", "2026-12-28", 2, 240},
      {"SJ-03", "A2", "2028-03-11", 3, 260}, {"SJ-04", "B2", "2027-05-09", 4, 220},
      {"SJ-05", "C1", "2027-11-30", 5, 200}, {"SJ-06", "A2", "2026-12-15", 0, 180},
  };
  std::vector<Args> rows;
  for (size_t i = 0; i < drivers.size(); ++i) {
    Args row = drivers[i];
    row.insert(row.end(), {kDriverNames[i], placeholderPhone("137000000", static_cast<int>(i + 1)), "在岗",
                           t.now, t.now});
    rows.push_back(std::move(row));
  }
  return execAll(tx,
                 "INSERT INTO driver(driver_no,licence_type,licence_expire,line_id,daily_wage,name,phone,status,"
                 "created_at,updated_at) VALUES(?,?,?,?,?,?,?,?,?,?)",
                 rows);
}

// One row per seeded store for the current month, with j as the store id; the bound 10 must follow
// the number of stores.
Result<void> seedCrates(Tx& tx, const SeedTime& t) {
  const std::string month = t.today.substr(0, 7);
  std::vector<Args> rows;
  for (int64_t j = 1; j <= 10; ++j) {
    // The figures are computed so that returned + diff = lent holds in each row. For j = 3: lent
    // 29, diff 3, returned 26, deposit 580; for j = 4 the diff is 0 and all 32 came back.
    const int64_t lent = 20 + 3 * j;
    const int64_t diff = j % 4;
    rows.push_back({j, month, lent, lent - diff, diff, static_cast<double>(400 + 60 * j), "正常", t.now, t.now});
  }
  return execAll(tx,
                 "INSERT INTO crate(store_id,month,lent,returned,diff,deposit,status,created_at,updated_at) "
                 "VALUES(?,?,?,?,?,?,?,?,?)",
                 rows);
}

// Needs the stores and SKUs in place. Quantities and amounts are not given here, since
// insertSeedOrder derives them from the items; the first order comes to 60 + 24 + 18 = 102 pieces,
// the figure quoted in seedLogs.
Result<void> seedOrders(Tx& tx, const SeedTime& t) {
  struct Order {
    int64_t storeId;
    const char* status;
    int64_t late;
    const char* remark;
    std::vector<SeedItem> items;
  };
  const Order orders[] = {
      {1, "已审核", 0, "门店日常补货", {{"SKU-10432", 60}, {"SKU-20861", 24}, {"SKU-50231", 18}}},
      {2, "已审核", 0, "", {{"SKU-10432", 40}, {"SKU-20775", 12}, {"SKU-30512", 8}}},
      {3, "待审核", 0, "周末促销备货", {{"SKU-50231", 20}, {"SKU-40128", 10}, {"SKU-20861", 12}}},
      {4, "待审核", 1, "16 点后补交，进入次日波次", {{"SKU-60344", 100}, {"SKU-10432", 30}}},
  };
  int seq = 0;
  for (const Order& o : orders) {
    if (auto r = insertSeedOrder(tx, t, ++seq, o.storeId, t.today, o.status, o.late, o.remark, o.items); !r) {
      return r;
    }
  }
  return {};
}

// In each row the total is the sum of the four fees before it, for example 80 + 30 + 35.5 + 16.5 =
// 162. Nothing recomputes it, so a changed fee needs a changed total. Only the first row is paid,
// and in full.
Result<void> seedFreight(Tx& tx, const SeedTime& t) {
  const std::string period = t.today.substr(0, 7);
  const std::vector<Args> freight = {
      {1, 80.0, 30.0, 35.5, 16.5, 162.0, 162.0, "已对账"},
      {2, 80.0, 30.0, 21.1, 0.0, 131.1, 0.0, "待确认"},
      {3, 80.0, 40.32, 18.6, 0.0, 138.92, 0.0, "待确认"},
      {4, 80.0, 50.88, 44.8, 19.6, 195.28, 0.0, "差异待处理"},
  };
  std::vector<Args> rows;
  for (Args row : freight) {
    // The period goes in at index 1 because the SQL expects it right after store_id; the toll fee,
    // an empty paid_at and the timestamps follow the status.
    row.insert(row.begin() + 1, period);
    row.insert(row.end(), {0.0, "", t.now, t.now});
    rows.push_back(std::move(row));
  }
  return execAll(tx,
                 "INSERT INTO freight(store_id,period,base_fee,mileage_fee,qty_fee,cold_fee,total,paid_amount,status,"
                 "toll_fee,paid_at,created_at,updated_at) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)",
                 rows);
}

// The texts quote other seed data: 102 pieces of the first order, the numbers and 60 pieces from
// seedHistory, and the batch with 3 days left. They are plain text, so a change there must be
// repeated here by hand.
Result<void> seedLogs(Tx& tx, const SeedTime& t) {
  const std::vector<Args> logs = {
      {"门店要货单", "提交", "MD-001 城东店", "", "要货 102 件"},
      {"配送任务", "发车", "T-PREV-001", "待发车", "配送中"},
      {"签收与回单", "签收", "S-PREV-001", "", "正常签收 60 件"},
      {"库存与效期", "预警", "SKU-20861", "", "距效期 3 天，标记优先出库"},
      {"系统设置", "登录", "admin", "", "登录系统"},
  };
  return execAll(tx,
                 "INSERT INTO sys_log(module,action,target,before_val,after_val,username,ip,created_at) "
                 "VALUES(?,?,?,?,?,?,?,?)",
                 logs, {"admin", "127.0.0.1", t.now});
}

}  // namespace

// The date is cut from the formatted local time rather than read from the clock again, so now,
// today and yesterday cannot disagree around midnight.
SeedTime SeedTime::At(std::chrono::system_clock::time_point t) {
  SeedTime s;
  s.now = FormatLocal(t, "%Y-%m-%d %H:%M:%S");
  s.today = s.now.substr(0, 10);
  s.yesterday = AddDays(s.today, -1);
  s.epochSeconds = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  return s;
}

// Writes one order header and its lines, deriving totals from the SKU master data. orderDate must
// be "YYYY-MM-DD", as its month and day are cut out by position. An unknown SKU fails before
// anything is inserted.
Result<void> insertSeedOrder(Tx& tx, const SeedTime& time, int seq, int64_t storeId, const std::string& orderDate,
                             std::string_view status, int64_t late, std::string_view remark,
                             const std::vector<SeedItem>& items) {
  // "2026-11-28" with seq 1 gives "MD-1128-001". The year is not part of it, so the same day of
  // another year produces the same number.
  const std::string monthDay = orderDate.substr(5, 2) + orderDate.substr(8, 2);
  char number[64];
  std::snprintf(number, sizeof number, "MD-%s-%03d", monthDay.c_str(), seq);
  auto taken = tx.QueryInt("SELECT COUNT(1) FROM order_h WHERE order_no=?", {number});
  if (!taken) return std::unexpected(taken.error());
  // A number already in use gets the last three digits of the epoch seconds as a suffix:
  // 1700000123 turns "MD-1128-001" into "MD-1128-001-123".
  if (*taken > 0) {
    std::snprintf(number, sizeof number, "MD-%s-%03d-%d", monthDay.c_str(), seq,
                  static_cast<int>(time.epochSeconds % 1000));
  }

  struct Line {
    int64_t skuId;
    int64_t qty;
    double price;
    std::string layer;
  };
  // Lines are collected first because the header row stores their totals, while the detail rows
  // need the id that the header insert returns.
  std::vector<Line> lines;
  // Only "常温" counts as normal; every other layer, chilled or frozen, counts as cold, so coldQty +
  // normalQty = totalQty. The first order of seedOrders gives 24 cold and 78 normal.
  int64_t totalQty = 0, coldQty = 0, normalQty = 0;
  double amount = 0;
  for (const SeedItem& item : items) {
    auto sku = tx.QueryOne("SELECT id,price_deliver,temp_layer FROM sku WHERE sku_no=?", {item.skuNo});
    if (!sku) return std::unexpected(sku.error());
    if (!*sku) return std::unexpected(Error{std::string("演示商品不存在: ") + item.skuNo});
    const Row& s = **sku;
    Line line{s["id"].get<int64_t>(), item.qty, s["price_deliver"].get<double>(), s["temp_layer"].get<std::string>()};
    totalQty += line.qty;
    amount += static_cast<double>(line.qty) * line.price;
    (line.layer == "常温" ? normalQty : coldQty) += line.qty;
    lines.push_back(std::move(line));
  }

  // Amounts are kept to the cent like every other order (24 × 86.4 is 2073.6000000000004 in binary).
  auto header = tx.Exec(
      "INSERT INTO order_h(order_no,store_id,order_date,total_qty,amount,cold_qty,normal_qty,status,submitted_at,"
      "reviewed_by,reviewed_at,late_submit,remark,created_at,updated_at) VALUES(?,?,?,?,?,?,?,?,?,'','',?,?,?,?)",
      {number, storeId, orderDate, totalQty, roundMoney(amount), coldQty, normalQty, status, time.now, late, remark,
       time.now, time.now});
  if (!header) return std::unexpected(header.error());
  // Each line amount is rounded on its own, while the header rounds the unrounded sum once. The
  // order id is read from the saved header result, so the inserts in this loop do not disturb it.
  for (const Line& line : lines) {
    auto r = tx.Exec(
        "INSERT INTO order_d(order_id,sku_id,qty,price,amount,temp_layer,created_at,updated_at) "
        "VALUES(?,?,?,?,?,?,?,?)",
        {header->lastInsertId, line.skuId, line.qty, line.price,
         roundMoney(static_cast<double>(line.qty) * line.price), line.layer, time.now, time.now});
    if (!r) return std::unexpected(r.error());
  }
  return {};
}

Result<void> seedHistory(Tx& tx, const SeedTime& time, const std::string& yesterday) {
  const std::string& now = time.now;
  auto wave = tx.Exec(
      "INSERT INTO wave(wave_no,line_id,shift,temp_layer,wave_date,total_qty,order_count,status,created_at,"
      "updated_at) VALUES('W-PREV-001',1,'早班','常温',?,60,1,'已完成',?,?)",
      {yesterday, now, now});
  if (!wave) return std::unexpected(wave.error());
  auto task = tx.Exec(
      "INSERT INTO task(task_no,wave_id,line_id,vehicle_id,driver_id,task_date,shift,temp_layer,qty,weight,volume,"
      "load_rate,status,assign_at,dispatch_at,created_at,updated_at) "
      "VALUES('T-PREV-001',?,1,2,1,?,'早班','常温',60,300,1.8,42,'已完成',?,?,?,?)",
      {wave->lastInsertId, yesterday, now, now, now, now});
  if (!task) return std::unexpected(task.error());
  // Kept because the pick, loading, track and sign rows all hang on this task.
  const int64_t taskId = task->lastInsertId;
  auto pick = tx.Exec(
      "INSERT INTO pick(pick_no,task_id,picker_id,picker_name,temp_layer,qty_plan,qty_done,qty_short,status,"
      "finished_at,created_at,updated_at) VALUES('PK-PREV-001',?,1,?,'常温',60,60,0,'已完成',?,?,?)",
      {taskId, kPickerName, now, now, now});
  if (!pick) return std::unexpected(pick.error());
  auto item = tx.Exec(
      "INSERT INTO pick_item(pick_id,sku_id,qty_plan,qty_done,qty_short,location,created_at,updated_at) "
      "VALUES(?,2,60,60,0,'常温区 C-01',?,?)",
      {pick->lastInsertId, now, now});
  if (!item) return std::unexpected(item.error());
  auto load = tx.Exec(
      "INSERT INTO load_record(task_id,qty,load_rate,temp_out,seal_no,checker,loaded_at,dispatched_at,status,"
      "created_at,updated_at) VALUES(?,60,42,NULL,'SEAL-001',?,?,?,'已发车',?,?)",
      {taskId, kCheckerName, now, now, now, now});
  if (!load) return std::unexpected(load.error());
  // Serves as both the arrival and the signing time, so the receipt agrees with the track;
  // departure follows 20 minutes later.
  const std::string arrive = yesterday + " 08:45:00";
  auto track = tx.Exec(
      "INSERT INTO track(task_id,store_id,arrive_at,leave_at,temp,status,created_at,updated_at) "
      "VALUES(?,1,?,?,3.8,'正常',?,?)",
      {taskId, arrive, yesterday + " 09:05:00", now, now});
  if (!track) return std::unexpected(track.error());
  // The receiver is built like the contact of the first seeded store, so the receipt is signed by
  // that store's manager.
  auto sign = tx.Exec(
      "INSERT INTO sign(sign_no,task_id,store_id,qty_plan,qty_recv,short_qty,damage_qty,reject_qty,crate_lent,"
      "crate_returned,status,sign_at,receiver,created_at,updated_at) "
      "VALUES('S-PREV-001',?,1,60,60,0,0,0,20,20,'正常签收',?,?,?,?)",
      {taskId, arrive, std::string(kStoreManagerSurnames[0]) + "店长", now, now});
  if (!sign) return std::unexpected(sign.error());
  return {};
}

// Each entry pairs a table with the block that fills it, and the order follows the references:
// lines and goods precede orders, vehicles and drivers precede the task. A second run adds nothing
// to tables that have rows. Because blocks are skipped one by one, a later block may meet master
// data that did not come from here; an order whose SKU is absent then ends the run with an error.
Result<void> seedDemo(Tx& tx, const SeedTime& time) {
  using Block = Result<void> (*)(Tx&, const SeedTime&);
  // Stores come with the lines: `store` itself is not counted.
  const std::pair<const char*, Block> blocks[] = {
      {"line", seedLinesAndStores},
      {"sku", seedSkusAndStock},
      {"vehicle", seedVehicles},
      {"driver", seedDrivers},
      {"crate", seedCrates},
      {"order_h", seedOrders},
      {"task", [](Tx& tx, const SeedTime& t) { return seedHistory(tx, t, t.yesterday); }},
      {"freight", seedFreight},
      {"sys_log", seedLogs},
  };
  for (const auto& [table, block] : blocks) {
    auto empty = tableEmpty(tx, table);
    if (!empty) return std::unexpected(empty.error());
    if (!*empty) continue;
    if (auto r = block(tx, time); !r) return r;
  }
  return {};
}

}  // namespace tv::db
