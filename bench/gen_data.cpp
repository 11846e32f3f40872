// A distribution centre's year (or years) of business, for the benchmarks:
// 5 lines, 100 stores, 300 SKUs, 30 vehicles and drivers, one order per store
// and day with 8 to 20 lines, the day's waves, tasks, picks, loads, arrivals
// and sign-offs, the crate ledger, monthly stock receipts, the monthly freight
// with its payments, and the operation log. The rows are those the program's
// operations write, inserted directly in large transactions. The same seed
// gives the same rows.
//
//   bench_data --out FILE [--scale YEARS] [--seed N] [--end YYYY-MM-DD]
//
// The last day is left mid-morning: the ambient tasks are on the road, the
// chilled and frozen ones wait for picking, tomorrow's orders are coming in.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

#include "database/database.h"
#include "database/money.h"
#include "database/seed.h"

namespace {

namespace db = tv::db;
using db::Args;
using tv::roundMoney;

// ---- deterministic choices (splitmix64: the same on every platform) ----

class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  // The state moves on by a fixed step and only the returned copy is mixed. Rows depend on how
  // many numbers were drawn before them, so adding, removing or reordering a draw anywhere changes
  // what follows it.
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A whole number in [lo, hi].
  int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1)); }
  // The top 53 bits divided by 2^53, which a double holds exactly: the result is in [0, 1) and
  // never reaches 1.
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  double between(double lo, double hi) { return lo + (hi - lo) * unit(); }
  // Takes one number from the stream whatever p is, so changing a probability does not by itself
  // shift the later draws.
  bool chance(double p) { return unit() < p; }

 private:
  uint64_t state_;
};

// ---- texts ----

std::string fmt(const char* f, auto... v) {
  // Longer results are cut to 255 bytes by snprintf. The values go through C varargs, so a
  // std::string must be passed as c_str() and the types must match the format.
  char buf[256];
  std::snprintf(buf, sizeof buf, f, v...);
  return buf;
}

// "2026-06-30" becomes "20260630". A longer time text works too, since what follows the tenth
// character is ignored.
std::string compact(const std::string& date) { return date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2); }
// Minute 390 gives "06:30:00". The minute is not wrapped at midnight, so callers must stay below
// 1440. The fixed width lets these texts be compared as times.
std::string at(const std::string& date, int minuteOfDay, int second = 0) {
  return fmt("%s %02d:%02d:%02d", date.c_str(), minuteOfDay / 60, minuteOfDay % 60, second);
}
// docNo("W", "2026-06-30", 7) gives "W-20260630-0007". Four digits are a minimum: from 10000 on
// the number simply grows longer. The generator's counters run on across days and are not reset.
std::string docNo(const char* prefix, const std::string& date, int64_t seq) {
  return fmt("%s-%s-%04lld", prefix, compact(date).c_str(), static_cast<long long>(seq));
}
double round1(double v) { return std::round(v * 10) / 10; }

// The position is the layer number used throughout. The order runs from warm to cold, and
// writeDelivery relies on it when it keeps the highest number as the coldest.
constexpr std::array<const char*, 3> kLayers = {"常温", "冷藏", "冷冻"};
constexpr const char* kDispatcher = "调度员";
constexpr const char* kChecker = "罗文斌";
constexpr std::array<const char*, 3> kPickers = {"何秀兰", "梁晓燕", "谢志刚"};

// ---- master data ----

struct LineInfo {
  const char* no;
  const char* name;
  // writeFreight compares this text to choose the base fee, so renaming an area here changes the
  // freight unless the comparison follows.
  const char* area;
  double mileage;
  int windowStart;  // minute of the day
};
// Position + 1 serves as the line id in later rows. The ids are not read back after the insert, so
// the line table must be empty and number its rows from 1; stores, SKUs, vehicles and drivers rest
// on the same assumption.
constexpr std::array<LineInfo, 5> kLines = {{
    {"A1", "城区 A1 线", "城区", 12.5, 8 * 60},
    {"A2", "城区 A2 线", "城区", 16.8, 9 * 60},
    {"A3", "城区 A3 线", "城区", 21.2, 10 * 60},
    {"B1", "县域 B1 线", "县域", 32.4, 13 * 60},
    {"B2", "县域 B2 线", "县域", 28.6, 14 * 60},
}};
constexpr int kStores = 100;
constexpr int kStoresPerLine = kStores / 5;
constexpr int kSkus = 300;

struct Sku {
  // Index into kLayers: 0 ambient, 1 chilled, 2 frozen.
  int layer;
  std::string category;
  double price;
  double weight;
  double volume;
  int shelfLife;
};

struct Vehicle {
  int layer;
  double capacity;
  double volume;
};

struct World {
  std::vector<Sku> skus;         // index = id - 1
  std::vector<Vehicle> vehicles;  // index = id - 1
  // Index = store id - 1; supplies the receiver's name on sign-offs.
  std::vector<std::string> storeContacts;
};

// ---- one order in memory before it is written ----

struct OrderLine {
  int sku;  // id
  int qty;
};

struct Order {
  int store;  // id
  std::string orderDate;
  std::string submittedAt;
  bool late = false;
  std::string status;
  // May hold a time even for an order that still waits for review; writeOrders leaves the column
  // blank in that case.
  std::string reviewedAt;
  std::vector<OrderLine> lines;
  // Stays 0 until writeOrders has inserted the header. writeWave links orders by this id, so a
  // day's orders must be written before its waves.
  int64_t id = 0;
};

// The first five number the documents as well as feeding the closing summary, so they are raised
// exactly once per document.
struct Counters {
  int64_t orders = 0, waves = 0, tasks = 0, picks = 0, signs = 0;
  int64_t rows = 0;
};

// Per store and month: crates lent and returned, first and last posting.
struct CrateMonth {
  int64_t lent = 0, returned = 0;
  // Taken in the order of writing, not by comparing times.
  std::string first, last;
};

// Per store and month: the pieces signed for and the coldest class delivered.
struct FreightMonth {
  int64_t qty = 0;
  int coldLevel = 0;
};

class Generator {
 public:
  Generator(uint64_t seed, std::string start, std::string end, int64_t logEntries)
      : rng_(seed), start_(std::move(start)), end_(std::move(end)), logEntries_(logEntries) {}

  db::Result<void> run();
  const Counters& counters() const { return n_; }

 private:
  // Runs one insert and leaves its row id in last_. The next call overwrites last_, so a caller
  // that needs a parent's id must copy it before writing the children. On failure the start of the
  // statement is added to the message to show which insert it was.
  db::Result<void> exec(db::Tx& tx, std::string_view sql, const Args& args) {
    ++n_.rows;
    auto r = tx.Exec(sql, args);
    if (!r) return std::unexpected(db::Error{r.error().message + " — " + std::string(sql.substr(0, 60))});
    last_ = r->lastInsertId;
    return {};
  }

  db::Result<void> masterData(db::Tx& tx);
  std::vector<Order> planDay(const std::string& date);
  db::Result<void> writeMonth(const std::string& month, const std::vector<std::string>& days);
  db::Result<void> writeDay(db::Tx& tx, const std::string& date, std::vector<Order>& orders,
                            const std::map<int, std::string>& batchOf);
  db::Result<void> writeOrders(db::Tx& tx, std::vector<Order>& orders, const std::string& waveTime);
  db::Result<void> writeWave(db::Tx& tx, const std::string& date, int line, int layer,
                             const std::vector<const Order*>& orders, const std::map<int, std::string>& batchOf);
  db::Result<void> writeDelivery(db::Tx& tx, const std::string& date, int line, int layer, int64_t taskId,
                                 const std::vector<std::pair<int, int64_t>>& storeQty);
  db::Result<void> writeCrates(db::Tx& tx);
  db::Result<void> writeFreight(db::Tx& tx);
  db::Result<void> writeLog(db::Tx& tx);

  // Dates are fixed-width YYYY-MM-DD texts, so equality and < work on them directly.
  bool lastDay(const std::string& date) const { return date == end_; }
  int vehicleFor(int line, int layer, int dayIndex) const;
  int driverFor(int line, int layer, int dayIndex) const;

  // One stream shared by all steps; the order in which the methods run is therefore part of what
  // makes a seed repeatable.
  Rng rng_;
  std::string start_, end_;
  int64_t logEntries_;
  // Filled by masterData, which must run before any order is written, since prices, layers and
  // weights are looked up here.
  World w_;
  Counters n_;
  int64_t last_ = 0;
  // Days written so far. It turns vehicles, drivers and pickers over, and at the end tells
  // writeLog how many days the period has.
  int dayIndex_ = 0;
  // The ordered maps fix the row order by store and then month. For freight_ this matters twice,
  // because writeFreight draws random numbers while walking it.
  std::map<std::pair<int, std::string>, CrateMonth> crates_;
  std::map<std::pair<int, std::string>, FreightMonth> freight_;
};

db::Result<void> Generator::masterData(db::Tx& tx) {
  // Master data dates from 30 days before the first business day, so it is older than the orders
  // that refer to it.
  const std::string since = at(db::AddDays(start_, -30), 9 * 60);
  // The sequence number is computed from the element's address, so the loop variable has to stay a
  // reference into kLines.
  for (const LineInfo& l : kLines) {
    if (auto r = exec(tx,
                      "INSERT INTO line(line_no,name,area_type,mileage,sequence,status,created_at,updated_at) "
                      "VALUES(?,?,?,?,?,'正常',?,?)",
                      {l.no, l.name, l.area, l.mileage, static_cast<int>(&l - kLines.data()) + 1, since, since});
        !r) {
      return r;
    }
  }

  static constexpr std::array<const char*, 20> kPlaces = {
      "城东", "城西", "人民路", "开发区", "高铁新城", "城北", "滨江", "中山路", "解放路", "东风路",
      "文明路", "光华路", "新华路", "站前", "河西", "南湖", "北山", "金沙", "青年路", "和平路"};
  static constexpr std::array<const char*, 10> kSurnames = {"李", "王", "张", "刘", "杨", "赵", "徐", "孙", "马", "朱"};
  for (int i = 1; i <= kStores; ++i) {
    const int line = (i - 1) / kStoresPerLine + 1;
    const LineInfo& l = kLines[line - 1];
    // The 20 place names repeat, so from store 21 on a number keeps the names apart: store 1 is
    // "城东店", store 21 is "城东2号店".
    const std::string name = std::string(kPlaces[(i - 1) % 20]) + (i > 20 ? fmt("%d号", (i - 1) / 20 + 1) : "") + "店";
    const std::string contact = std::string(kSurnames[i % 10]) + "店长";
    w_.storeContacts.push_back(contact);
    // The draws stand inside a braced list, which C++ evaluates from left to right. Moved into
    // ordinary function arguments their order would be unspecified and the rows could differ
    // between compilers.
    if (auto r = exec(tx,
                      "INSERT INTO store(store_no,name,type,line_id,window_start,window_end,cold_equipment,avg_qty,"
                      "contact,phone,address,status,remark,created_at,updated_at) "
                      "VALUES(?,?,?,?,?,?,?,?,?,?,?,'正常','',?,?)",
                      {fmt("MD-%03d", i), name, i % 3 == 0 ? "加盟" : "直营", line,
                       fmt("%02d:00", l.windowStart / 60), fmt("%02d:00", l.windowStart / 60 + 2),
                       fmt("冷藏柜 %d 组", rng_.range(2, 6)), rng_.range(400, 1800), contact,
                       fmt("1390000%04d", i), fmt("%s %d 号", kPlaces[(i * 7) % 20], i), since, since});
        !r) {
      return r;
    }
  }

  struct Category {
    const char* name;
    int layer;
    const char* unit;
    int shelfLife;
    const char* storage;
  };
  static constexpr std::array<Category, 7> kCategories = {{
      {"饮料", 0, "箱", 365, "常温"},
      {"粮油", 0, "箱", 540, "常温"},
      {"日化", 0, "箱", 720, "常温"},
      {"休闲食品", 0, "箱", 270, "常温"},
      {"乳品", 1, "箱（12 瓶）", 21, "2~6℃"},
      {"生鲜", 1, "箱", 10, "0~4℃"},
      {"冷冻食品", 2, "箱（10 袋）", 300, "≤-18℃"},
  }};
  for (int i = 1; i <= kSkus; ++i) {
    // 60 % ambient, 25 % chilled, 15 % frozen.
    const int slot = i % 20;
    // Slots 0-11 rotate through the four ambient categories, 12-16 alternate between the two
    // chilled ones, 17-19 are frozen. The 300 SKUs make 15 full rounds: 180 ambient, 75 chilled
    // and 45 frozen.
    const Category& c = slot < 12 ? kCategories[slot % 4] : slot < 17 ? kCategories[4 + slot % 2] : kCategories[6];
    Sku sku{c.layer, c.name, roundMoney(rng_.between(4, 260)), round1(rng_.between(0.5, 4)),
            std::round(rng_.between(0.005, 0.04) * 1000) / 1000, c.shelfLife};
    // Must be pushed in id order, as lookups use id - 1.
    w_.skus.push_back(sku);
    if (auto r = exec(tx,
                      "INSERT INTO sku(sku_no,name,temp_layer,category,unit,price_deliver,price_retail,"
                      "shelf_life_days,storage_temp,safety_stock,weight_kg,volume_m3,status,created_at,updated_at) "
                      "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,'在售',?,?)",
                      {fmt("SKU-%05d", 10000 + i), fmt("%s %03d 号", c.name, i), kLayers[c.layer], c.name, c.unit,
                       sku.price, roundMoney(sku.price * 1.25), c.shelfLife, c.storage, rng_.range(50, 600),
                       sku.weight, sku.volume, since, since});
        !r) {
      return r;
    }
  }

  // Vehicles 1-15 ambient, 16-27 chilled, 28-30 frozen.
  for (int i = 1; i <= 30; ++i) {
    // The id ranges here must agree with those vehicleFor computes; otherwise a wave would get a
    // vehicle of the wrong layer.
    const int layer = i <= 15 ? 0 : i <= 27 ? 1 : 2;
    const bool big = i % 3 == 0;
    Vehicle v{layer, layer == 0 ? (big ? 12000.0 : 8000.0) : (big ? 8000.0 : 3500.0),
              layer == 0 ? (big ? 55.0 : 42.0) : (big ? 38.0 : 18.0)};
    w_.vehicles.push_back(v);
    const char* model = layer == 0 ? (big ? "9.6 m 厢车" : "6.8 m 厢车")
                        : layer == 1 ? (big ? "7.6 m 冷藏车" : "4.2 m 冷藏车")
                                     : "7.6 m 冷冻车";
    // The next service is counted from the last day of the data, not the first, so it falls due 5
    // to 90 days after the data ends.
    if (auto r = exec(tx,
                      "INSERT INTO vehicle(plate,model,temp_layer,capacity_kg,volume_m3,own_type,purchase_date,mileage,"
                      "next_service,status,created_at,updated_at) VALUES(?,?,?,?,?,?,?,?,?,'正常',?,?)",
                      {fmt("粤K·F3%03d", i), model, kLayers[layer], v.capacity, v.volume, i > 26 ? "外协" : "自有",
                       fmt("20%02d-%02d", 19 + i % 6, 1 + i % 12), rng_.range(40000, 260000),
                       db::AddDays(end_, rng_.range(5, 90)), since, since});
        !r) {
      return r;
    }
  }

  // Drivers 1-25 are bound to a line (five each), 26-30 take any line.
  static constexpr std::array<const char*, 10> kGiven = {"建国", "志强", "伟明", "海涛", "永福",
                                                          "国华", "立新", "文军", "春生", "德明"};
  for (int i = 1; i <= 30; ++i) {
    const int line = i <= 25 ? (i - 1) % 5 + 1 : 0;
    if (auto r = exec(tx,
                      "INSERT INTO driver(driver_no,name,phone,licence_type,licence_expire,line_id,daily_wage,status,"
                      "created_at,updated_at) VALUES(?,?,?,?,?,?,?,'在岗',?,?)",
                      {fmt("SJ-%03d", i), std::string(kSurnames[(i * 3) % 10]) + kGiven[i % 10],
                       fmt("1370000%04d", i), i % 2 ? "A2" : "B2", db::AddDays(end_, rng_.range(30, 900)), line,
                       static_cast<double>(rng_.range(18, 28) * 10), since, since});
        !r) {
      return r;
    }
  }
  return {};
}

// Vehicles of the wave's layer, turning over by day; chilled vehicles also carry frozen waves.
int Generator::vehicleFor(int line, int layer, int dayIndex) const {
  if (layer == 0) return (line - 1) * 3 + dayIndex % 3 + 1;                 // 1-15
  if (layer == 1) return 16 + ((line - 1) * 2 + dayIndex % 2) % 12;         // 16-27
  return line <= 3 ? 28 + (line - 1) : 16 + (10 + line - 4 + dayIndex % 2) % 12;
}

// Three different drivers of the line each day, turning over through its five.
int Generator::driverFor(int line, int layer, int dayIndex) const {
  return (line - 1) + 5 * ((dayIndex + layer) % 5) + 1;
}

// Builds one order per store in memory without touching the database, so that writeMonth can add
// up the month's demand before it books the receipts.
std::vector<Order> Generator::planDay(const std::string& date) {
  std::vector<Order> orders;
  const std::string eve = db::AddDays(date, -1);
  for (int store = 1; store <= kStores; ++store) {
    Order o;
    o.store = store;
    o.orderDate = date;
    const int minute = rng_.range(9 * 60, 17 * 60 + 30);
    o.submittedAt = at(eve, minute, rng_.range(0, 59));
    o.late = minute >= 16 * 60;  // after the cut-off, no date given: moved to the next day
    // Late orders are reviewed between 06:00 and 06:20 on the day itself, the others between 16:30
    // and 17:50 on the eve. Both lie before the 06:30 waves, and both branches take one draw.
    o.reviewedAt = o.late ? at(date, 6 * 60 + rng_.range(0, 20)) : at(eve, 16 * 60 + 30 + rng_.range(0, 80));
    o.status = "已转波次";
    const int count = rng_.range(8, 20);
    // A SKU drawn twice is drawn again, so an order lists it once. The loop ends because at most
    // 20 of the 300 SKUs are wanted. Index 0 is unused.
    std::vector<bool> taken(kSkus + 1, false);
    while (static_cast<int>(o.lines.size()) < count) {
      const int sku = rng_.range(1, kSkus);
      if (taken[sku]) continue;
      taken[sku] = true;
      o.lines.push_back({sku, rng_.range(1, 12)});
    }
    orders.push_back(std::move(o));
  }
  // Order numbers are handed out in this sequence, so they follow the time of submission. The
  // stable sort leaves equal times in store order, which keeps the result the same with every
  // standard library.
  std::stable_sort(orders.begin(), orders.end(),
                   [](const Order& a, const Order& b) { return a.submittedAt < b.submittedAt; });
  return orders;
}

// Inserts headers and lines and stores the new ids back into the orders. The totals come from the
// lines, with chilled and frozen pieces counted together as cold.
db::Result<void> Generator::writeOrders(db::Tx& tx, std::vector<Order>& orders, const std::string& waveTime) {
  for (Order& o : orders) {
    int64_t total = 0, cold = 0, normal = 0;
    double sum = 0;
    for (const OrderLine& l : o.lines) {
      const Sku& s = w_.skus[l.sku - 1];
      total += l.qty;
      (s.layer == 0 ? normal : cold) += l.qty;
      sum += l.qty * s.price;
    }
    // The order number carries the day of submission, not the delivery day: an order for 30 June
    // sent in on the 29th is numbered under the 29th.
    const std::string submitDay = o.submittedAt.substr(0, 10);
    const bool reviewed = o.status != "待审核";
    // The last change is the latest step the order has reached: wave, review or submission.
    // waveTime may be empty as long as no order in the list has been put into a wave.
    const std::string updated = o.status == "已转波次" ? waveTime : reviewed ? o.reviewedAt : o.submittedAt;
    // About one order in ten has a remark. The second draw happens only if the first succeeds, so
    // the number of draws varies from order to order.
    const char* remark = rng_.chance(0.1) ? (rng_.chance(0.5) ? "门店日常补货" : "周末促销备货") : "";
    if (auto r = exec(tx,
                      "INSERT INTO order_h(order_no,store_id,order_date,total_qty,amount,cold_qty,normal_qty,status,"
                      "submitted_at,reviewed_by,reviewed_at,late_submit,remark,created_at,updated_at) "
                      "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                      {docNo("MD", submitDay, ++n_.orders), o.store, o.orderDate, total, roundMoney(sum), cold,
                       normal, o.status, o.submittedAt, reviewed ? kDispatcher : "", reviewed ? o.reviewedAt : "",
                       o.late ? 1 : 0, remark, o.submittedAt, updated});
        !r) {
      return r;
    }
    // Copied at once, because the first line insert below replaces last_.
    o.id = last_;
    for (const OrderLine& l : o.lines) {
      const Sku& s = w_.skus[l.sku - 1];
      if (auto r = exec(tx,
                        "INSERT INTO order_d(order_id,sku_id,qty,price,amount,temp_layer,created_at,updated_at) "
                        "VALUES(?,?,?,?,?,?,?,?)",
                        {o.id, l.sku, l.qty, s.price, roundMoney(l.qty * s.price), kLayers[s.layer], o.submittedAt,
                         o.submittedAt});
          !r) {
        return r;
      }
    }
  }
  return {};
}

db::Result<void> Generator::writeDay(db::Tx& tx, const std::string& date, std::vector<Order>& orders,
                                     const std::map<int, std::string>& batchOf) {
  // Must come first: it fills in the order ids that the waves below refer to.
  if (auto r = writeOrders(tx, orders, at(date, 6 * 60 + 30)); !r) return r;
  for (int line = 1; line <= 5; ++line) {
    // One wave per line and layer, up to 15 a day. An order with goods of several layers joins
    // several waves, each taking its own part.
    for (int layer = 0; layer < 3; ++layer) {
      std::vector<const Order*> members;
      for (const Order& o : orders) {
        if ((o.store - 1) / kStoresPerLine + 1 != line) continue;
        for (const OrderLine& l : o.lines) {
          if (w_.skus[l.sku - 1].layer == layer) {
            // Points into the caller's vector, which must not grow or be reordered until the waves
            // are written. The break adds the order once, however many lines of this layer it has.
            members.push_back(&o);
            break;
          }
        }
      }
      // Besides avoiding an empty wave, this keeps writeWave's choice of a short SKU from drawing
      // out of an empty range, which would divide by zero.
      if (members.empty()) continue;
      if (auto r = writeWave(tx, date, line, layer, members, batchOf); !r) return r;
    }
  }
  // Tomorrow's orders arrive during the last morning: some reviewed already.
  if (lastDay(date)) {
    // Kept apart from the day's own orders, so none of these gets into a wave.
    std::vector<Order> next;
    // Every second store has ordered so far: 50 orders, sent in between 08:01 and 09:39. Those of
    // stores 1, 11, 21 up to 91 are already reviewed.
    for (int store = 1; store <= kStores; store += 2) {
      Order o;
      o.store = store;
      o.orderDate = db::AddDays(date, 1);
      o.submittedAt = at(date, 8 * 60 + store, rng_.range(0, 59));
      o.status = store % 5 == 1 ? "已审核" : "待审核";
      o.reviewedAt = at(date, 9 * 60 + 30 + store / 5);
      const int count = rng_.range(8, 20);
      // SKUs in steps of 13, so no duplicate check is needed: 20 lines span 19 * 13 = 247, less
      // than a full round of 300. Store 1 starts with SKUs 8, 21 and 34.
      for (int k = 0; k < count; ++k) o.lines.push_back({1 + (store * 7 + k * 13) % kSkus, rng_.range(1, 12)});
      next.push_back(std::move(o));
    }
    if (auto r = writeOrders(tx, next, ""); !r) return r;
  }
  return {};
}

// Writes one wave with everything that hangs on it: order links, task, pick list with stock
// movements, load record and, through writeDelivery, the stops. How far it gets depends on whether
// the date is the last day.
db::Result<void> Generator::writeWave(db::Tx& tx, const std::string& date, int line, int layer,
                                      const std::vector<const Order*>& orders,
                                      const std::map<int, std::string>& batchOf) {
  const std::string waveTime = at(date, 6 * 60 + 30);
  // Per order of the wave its pieces of the layer; per SKU the pieces to pick.
  std::vector<std::pair<int, int64_t>> storeQty;
  // Sorted by SKU id, which gives the pick list its order and makes the choice of the short SKU
  // repeatable.
  std::map<int, int64_t> skuQty;
  int64_t total = 0;
  double weight = 0, volume = 0;
  for (const Order* o : orders) {
    int64_t qty = 0;
    for (const OrderLine& l : o->lines) {
      const Sku& s = w_.skus[l.sku - 1];
      if (s.layer != layer) continue;
      qty += l.qty;
      skuQty[l.sku] += l.qty;
      weight += l.qty * s.weight;
      volume += l.qty * s.volume;
    }
    // One entry per order at the same index as in orders; the wave_order loop below relies on the
    // two running in step.
    storeQty.emplace_back(o->store, qty);
    total += qty;
  }
  if (auto r = exec(tx,
                    "INSERT INTO wave(wave_no,line_id,shift,temp_layer,wave_date,total_qty,order_count,status,"
                    "created_at,updated_at) VALUES(?,?,'早班',?,?,?,?,'已排车',?,?)",
                    {docNo("W", date, ++n_.waves), line, kLayers[layer], date, total,
                     static_cast<int64_t>(orders.size()), waveTime, at(date, 7 * 60)});
      !r) {
    return r;
  }
  // Saved before the link rows overwrite last_; the task needs it too.
  const int64_t waveId = last_;
  for (size_t i = 0; i < orders.size(); ++i) {
    if (auto r = exec(tx,
                      "INSERT INTO wave_order(wave_id,order_id,temp_layer,qty,created_at,updated_at) "
                      "VALUES(?,?,?,?,?,?)",
                      {waveId, orders[i]->id, kLayers[layer], storeQty[i].second, waveTime, waveTime});
        !r) {
      return r;
    }
  }

  // The morning of the last day: ambient tasks left, chilled and frozen ones wait for picking.
  const bool pending = lastDay(date) && layer != 0;
  const bool onRoad = lastDay(date) && layer == 0;
  const int vehicleId = vehicleFor(line, layer, dayIndex_);
  const Vehicle& v = w_.vehicles[vehicleId - 1];
  // The tighter of weight and volume, in percent: 6000 kg and 21 m³ on a vehicle for 8000 kg and
  // 42 m³ give 75 and 50, so 75. The result is not capped at 100.
  const double rate = roundMoney(std::max(weight / v.capacity, volume / v.volume) * 100);
  // The task's times are fixed offsets that must stay in sequence: assigned by 07:15 at the
  // latest, picked at 07:25, loaded at 07:30 and dispatched at 07:40, the last three plus the line
  // number.
  const std::string assignAt = at(date, 7 * 60 + layer * 5 + line);
  const std::string dispatchAt = pending ? "" : at(date, 7 * 60 + 40 + line);
  const char* status = pending ? "待拣货" : onRoad ? "配送中" : "已完成";
  const std::string finished = at(date, 7 * 60 + 25 + line);
  if (auto r = exec(tx,
                    "INSERT INTO task(task_no,wave_id,line_id,vehicle_id,driver_id,task_date,shift,temp_layer,qty,"
                    "weight,volume,load_rate,status,assign_at,dispatch_at,remark,created_at,updated_at) "
                    "VALUES(?,?,?,?,?,?,'早班',?,?,?,?,?,?,?,?,'',?,?)",
                    {docNo("T", date, ++n_.tasks), waveId, line, vehicleId, driverFor(line, layer, dayIndex_), date,
                     kLayers[layer], total, roundMoney(weight), roundMoney(volume), rate, status, assignAt,
                     dispatchAt, assignAt, pending ? assignAt : dispatchAt});
      !r) {
    return r;
  }
  const int64_t taskId = last_;

  // The pick list: one line per SKU in SKU order; now and then a short line.
  const std::string picker = kPickers[(dayIndex_ + line) % 3];
  // About 3 % of the picked waves run short on one SKU. A waiting task takes no draw here, because
  // the test for pending comes first.
  const bool shortPick = !pending && rng_.chance(0.03);
  // 0 means no short line; SKU ids start at 1, so it matches nothing.
  const int shortSku = shortPick ? std::next(skuQty.begin(), rng_.range(0, static_cast<int>(skuQty.size()) - 1))->first : 0;
  int64_t done = 0, shortTotal = 0;
  // SKU, planned, done, short. The lines are collected first because the pick header carries their
  // totals and has to be inserted before them to supply its id.
  std::vector<std::tuple<int, int64_t, int64_t, int64_t>> items;
  for (const auto& [sku, qty] : skuQty) {
    // One to three pieces short, but never more than planned. A line of 2 with a draw of 3 is
    // short by 2 and has nothing picked.
    const int64_t shortQty = pending ? 0 : sku == shortSku ? std::min<int64_t>(qty, rng_.range(1, 3)) : 0;
    const int64_t doneQty = pending ? 0 : qty - shortQty;
    items.emplace_back(sku, qty, doneQty, shortQty);
    done += doneQty;
    shortTotal += shortQty;
  }
  if (auto r = exec(tx,
                    "INSERT INTO pick(pick_no,task_id,picker_id,picker_name,temp_layer,qty_plan,qty_done,qty_short,"
                    "status,finished_at,created_at,updated_at) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)",
                    {docNo("PK", date, ++n_.picks), taskId, pending ? 0 : 4, pending ? "" : picker, kLayers[layer],
                     total, done, shortTotal, pending ? "待拣货" : shortTotal > 0 ? "缺品完成" : "已完成",
                     pending ? "" : finished, assignAt, pending ? assignAt : finished});
      !r) {
    return r;
  }
  const int64_t pickId = last_;
  for (const auto& [sku, plan, doneQty, shortQty] : items) {
    if (auto r = exec(tx,
                      "INSERT INTO pick_item(pick_id,sku_id,qty_plan,qty_done,qty_short,location,created_at,"
                      "updated_at) VALUES(?,?,?,?,?,?,?,?)",
                      {pickId, sku, plan, doneQty, shortQty, w_.skus[sku - 1].category + "区",
                       assignAt, pending ? assignAt : finished});
        !r) {
      return r;
    }
    // Nothing picked means no stock movement. That covers waiting tasks as well as a line that is
    // short in full.
    if (doneQty == 0) continue;
    // The batch is the one received at the start of the month. at() throws for an unknown SKU, so
    // writeMonth has to fill batchOf for all of them first.
    if (auto r = exec(tx,
                      "INSERT INTO stock_flow(sku_id,type,qty,batch_no,task_id,operator,remark,created_at,updated_at) "
                      "VALUES(?,'出库',?,?,?,?,'拣货出库',?,?)",
                      {sku, doneQty, batchOf.at(sku), taskId, picker, finished, finished});
        !r) {
      return r;
    }
  }
  // A waiting task ends here, without load record or delivery. writeDelivery can therefore take
  // the last day to mean an ambient task on the road.
  if (pending) return {};

  const double tempOut = layer == 0 ? round1(rng_.between(18, 30)) : layer == 1 ? round1(rng_.between(0.5, 4))
                                                                                  : round1(rng_.between(-22, -18));
  // The seal number takes the last three digits of the running task count, which was already
  // raised for this task above.
  if (auto r = exec(tx,
                    "INSERT INTO load_record(task_id,qty,load_rate,temp_out,seal_no,checker,loaded_at,dispatched_at,"
                    "status,remark,created_at,updated_at) VALUES(?,?,?,?,?,?,?,?,'已发车','',?,?)",
                    {taskId, total, rate, tempOut, fmt("SEAL-%s-%03lld", compact(date).c_str(),
                                                      static_cast<long long>(n_.tasks % 1000)),
                     kChecker, at(date, 7 * 60 + 30 + line), dispatchAt, at(date, 7 * 60 + 30 + line), dispatchAt});
      !r) {
    return r;
  }
  return writeDelivery(tx, date, line, layer, taskId, storeQty);
}

// Arrivals and sign-offs of one task, store by store along the line.
db::Result<void> Generator::writeDelivery(db::Tx& tx, const std::string& date, int line, int layer, int64_t taskId,
                                          const std::vector<std::pair<int, int64_t>>& storeQty) {
  const int windowStart = kLines[line - 1].windowStart;
  const bool onRoad = lastDay(date);
  const std::string month = date.substr(0, 7);
  for (size_t i = 0; i < storeQty.size(); ++i) {
    const auto [store, qty] = storeQty[i];
    // Mostly inside the window, some early, some late; judged with the 30-minute tolerance.
    const double roll = rng_.unit();
    // Minutes from the start of the two-hour window, so the tolerance ends at 120 + 30 = 150. 5 %
    // come 31 to 60 minutes early, 6 % at 151 to 200, the rest between -20 and 140. For a window
    // from 08:00 an offset of 160 means arrival at 10:40, which is late.
    const int offset = roll < 0.05 ? rng_.range(-60, -31) : roll < 0.11 ? rng_.range(151, 200) : rng_.range(-20, 140);
    const int arrive = windowStart + offset;
    // On the last morning only the first stores of the early lines have been reached.
    if (onRoad && (line > 2 || i >= storeQty.size() / 2)) continue;
    const char* verdict = offset < -30 ? "早到" : offset > 150 ? "晚到" : "正常";
    // Chilled and frozen stops leave their range in about 2 % of cases, above 4 and -18 degrees
    // respectively, so there are some temperature deviations to find.
    const double temp = layer == 0   ? round1(rng_.between(20, 30))
                        : layer == 1 ? (rng_.chance(0.02) ? round1(rng_.between(4.2, 6)) : round1(rng_.between(1, 4)))
                                     : (rng_.chance(0.02) ? round1(rng_.between(-17.5, -15))
                                                          : round1(rng_.between(-22, -18)));
    const std::string arriveAt = at(date, arrive, rng_.range(0, 59));
    // The vehicle leaves 15 minutes after arrival at the earliest, while the sign-off below is
    // made after 14 at the latest, so it falls within the stop.
    const std::string leaveAt = at(date, arrive + rng_.range(15, 30));
    if (auto r = exec(tx,
                      "INSERT INTO track(task_id,store_id,arrive_at,leave_at,temp,status,remark,created_at,updated_at) "
                      "VALUES(?,?,?,?,?,?,'',?,?)",
                      {taskId, store, arriveAt, leaveAt, temp, verdict, arriveAt, arriveAt});
        !r) {
      return r;
    }
    // Stores reached on the last morning have an arrival but no sign-off yet, and so add nothing
    // to crates or freight.
    if (onRoad) continue;

    int64_t shortQty = 0, damage = 0, reject = 0;
    std::string remark;
    // At most one kind of difference per sign-off, of up to three pieces. The condition qty > 3
    // guarantees that at least one piece is still accepted. The draw is made first and so happens
    // for small quantities too.
    if (rng_.chance(0.04) && qty > 3) {
      const int kind = rng_.range(0, 2);
      const int64_t n = rng_.range(1, 3);
      (kind == 0 ? shortQty : kind == 1 ? damage : reject) = n;
      remark = kind == 0 ? "少货，待补发" : kind == 1 ? "外箱破损" : "临期拒收";
    }
    // One crate for ten pieces, rounded down but at least one: 47 pieces take 4 crates, 5 pieces
    // take 1.
    const int64_t lent = std::max<int64_t>(1, qty / 10);
    // Half of the entries are 0, so half of the stops return as many crates as they receive. The
    // rest drift by one or two, and the max below stops a small delivery from returning fewer than
    // none.
    static constexpr std::array<int, 8> kReturnDrift = {-2, -1, 0, 0, 0, 0, 1, 2};
    const int64_t returned = std::max<int64_t>(0, lent + kReturnDrift[rng_.range(0, 7)]);
    const std::string signedAt = at(date, arrive + rng_.range(5, 14));
    const bool differs = shortQty + damage + reject > 0;
    if (auto r = exec(tx,
                      "INSERT INTO sign(sign_no,task_id,store_id,qty_plan,qty_recv,short_qty,damage_qty,reject_qty,"
                      "crate_lent,crate_returned,status,sign_at,receiver,remark,created_at,updated_at) "
                      "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                      {docNo("QS", date, ++n_.signs), taskId, store, qty, qty - shortQty - damage - reject, shortQty,
                       damage, reject, lent, returned, differs ? "存在差异" : "正常签收", arriveAt,
                       w_.storeContacts[store - 1], remark, signedAt, signedAt});
        !r) {
      return r;
    }
    // Saved for the difference row, whose insert overwrites last_.
    const int64_t signId = last_;
    // Differences older than a week are settled. With the last day 30 June, those up to 22 June
    // are handled and those from the 23th on are still open. The settlement two days later thus
    // lies before the end of the data.
    const bool handled = date < db::AddDays(end_, -7);
    static constexpr std::array<const char*, 4> kHandling = {"补发", "退款", "折让", "核销"};
    for (const auto& [kind, n] : {std::pair{"少货", shortQty}, std::pair{"破损", damage}, std::pair{"拒收", reject}}) {
      if (n == 0) continue;
      const std::string reason = handled ? std::string(kHandling[rng_.range(0, 3)]) + " " + remark : remark;
      if (auto r = exec(tx,
                        "INSERT INTO diff(sign_id,store_id,type,qty,reason,handle_status,created_at,updated_at) "
                        "VALUES(?,?,?,?,?,?,?,?)",
                        {signId, store, kind, n, reason, handled ? "已处理" : "待处理", signedAt,
                         handled ? at(db::AddDays(date, 2), 10 * 60) : signedAt});
          !r) {
        return r;
      }
    }
    // A new store and month starts from zeros and empty texts, which is why first is set only
    // while it is empty.
    CrateMonth& c = crates_[{store, month}];
    c.lent += lent;
    c.returned += returned;
    if (c.first.empty()) c.first = signedAt;
    c.last = signedAt;
    FreightMonth& f = freight_[{store, arriveAt.substr(0, 7)}];
    f.qty += qty;
    // Layer numbers rise with cold, so a single frozen delivery sets the month's level to 2, and
    // with it the higher surcharge in writeFreight.
    f.coldLevel = std::max(f.coldLevel, layer);
  }
  return {};
}

// Runs after the last month, when the sums are complete. The deposit is 20 per crate lent, and a
// balance of 6 or more crates outstanding turns the status to a reminder.
db::Result<void> Generator::writeCrates(db::Tx& tx) {
  for (const auto& [key, c] : crates_) {
    const int64_t diff = c.lent - c.returned;
    if (auto r = exec(tx,
                      "INSERT INTO crate(store_id,month,lent,returned,diff,deposit,status,created_at,updated_at) "
                      "VALUES(?,?,?,?,?,?,?,?,?)",
                      {key.first, key.second, c.lent, c.returned, diff, static_cast<double>(c.lent) * 20,
                       diff > 5 ? "催还" : "正常", c.first, c.last});
        !r) {
      return r;
    }
  }
  return {};
}

// The freight of every month as generated after its end (the running month as of the last day),
// reconciled and paid the longer ago it is.
db::Result<void> Generator::writeFreight(db::Tx& tx) {
  const std::string current = end_.substr(0, 7);
  // The day before the first of the month: "2026-06" gives 2026-05-31 and so "2026-05". Going
  // through the date also gets January right.
  const std::string previous = db::AddDays(current + "-01", -1).substr(0, 7);
  static constexpr std::array<const char*, 4> kMethods = {"银行转账", "银行转账", "微信", "支付宝"};
  for (const auto& [key, f] : freight_) {
    const auto& [store, period] = key;
    const LineInfo& l = kLines[(store - 1) / kStoresPerLine];
    const double base = std::string(l.area) == "县域" ? 160 : 80;
    const double mileage = l.mileage * 2.4;
    const double qtyFee = static_cast<double>(f.qty) * 0.35;
    // The surcharge applies to base and mileage but not to the pieces. For a store on line A1 with
    // 1000 pieces and frozen goods: base 80, mileage 12.5 * 2.4 = 30, pieces 350, cold 110 * 0.25
    // = 27.5, total 487.5.
    const double cold = (base + mileage) * (f.coldLevel == 2 ? 0.25 : f.coldLevel == 1 ? 0.15 : 0);
    const double total = roundMoney(base + mileage + qtyFee + cold);
    // A past month is billed on the first of the next at 09:00. Day 28 plus 4 lands in the
    // following month whatever its length: 28 February gives 3 or 4 March, 28 May gives 1 June.
    const std::string generated =
        period == current ? at(end_, 9 * 60) : at(db::AddDays(period + "-28", 4).substr(0, 7) + "-01", 9 * 60);
    const std::string nextMonth = generated.substr(0, 7);
    std::string status = "待确认";
    double paid = 0;
    std::string paidAt;
    // Older than the previous month: paid in full. The running month matches neither branch and
    // stays unconfirmed with nothing paid.
    if (period < previous) {
      status = "已回款";
      paid = total;
      paidAt = at(nextMonth + "-15", 10 * 60 + store);
    } else if (period == previous) {
      // Of ten draws four are reconciled, three half paid, two unconfirmed and one disputed.
      const int roll = rng_.range(0, 9);
      status = roll < 4 ? "已对账" : roll < 7 ? "部分回款" : roll < 9 ? "待确认" : "差异待处理";
      if (status == "部分回款") {
        paid = roundMoney(total / 2);
        paidAt = at(nextMonth + "-15", 10 * 60 + store);
      }
    }
    if (auto r = exec(tx,
                      "INSERT INTO freight(store_id,period,base_fee,mileage_fee,qty_fee,cold_fee,toll_fee,total,"
                      "paid_amount,status,paid_at,created_at,updated_at) VALUES(?,?,?,?,?,?,0,?,?,?,?,?,?)",
                      {store, period, roundMoney(base), roundMoney(mileage), roundMoney(qtyFee), roundMoney(cold),
                       total, paid, status, paidAt, generated, paidAt.empty() ? generated : paidAt});
        !r) {
      return r;
    }
    // Without money received there is no payment row. Otherwise last_ still holds the freight id
    // here, so no other insert may come between the two.
    if (paid <= 0) continue;
    if (auto r = exec(tx,
                      "INSERT INTO payment(freight_id,amount,paid_at,method,voucher_no,created_at,updated_at) "
                      "VALUES(?,?,?,?,?,?,?)",
                      {last_, paid, paidAt, kMethods[store % 4], fmt("PAY-%s-%03d", compact(paidAt).c_str(), store),
                       paidAt, paidAt});
        !r) {
      return r;
    }
  }
  return {};
}

// The operation log: the entries of the daily work, spread over the whole period in time order.
db::Result<void> Generator::writeLog(db::Tx& tx) {
  struct Kind {
    const char* user;
    const char* module;
    const char* action;
    const char* prefix;
    const char* before;
    const char* after;
  };
  // The after text is a printf format given two ints: it may use both, one or neither, but only
  // with int conversions, and a literal percent sign must be doubled. The before text is written
  // as it stands. An empty prefix makes the target a store instead of a document.
  static constexpr std::array<Kind, 10> kKinds = {{
      {"store", "门店要货", "提交", "MD", "", "共 %d 件"},
      {"dispatch", "门店要货", "已审核", "MD", "待审核", "已审核"},
      {"dispatch", "波次调度", "排车分配", "T", "", "车辆 粤K·F3%03d，司机 %d，装载率 55.0%%"},
      {"picker", "拣货管理", "拣货确认", "PK", "", "拣货 %d 件，缺品 0 件"},
      {"keeper", "装车发车", "装车复核", "T", "", "复核 %d 件"},
      {"driver", "装车发车", "发车", "T", "待发车", "厢温 %d.0℃，封签 SEAL"},
      {"driver", "配送签收", "到店打卡", "", "", "正常"},
      {"store", "配送签收", "签收登记", "QS", "", "应收 %d 件，实收 %d 件，正常签收"},
      {"finance", "运费结算", "回款登记", "", "已回款 0.00", "本次 %d.00，累计 %d.00"},
      {"admin", "系统设置", "登录", "", "", "登录系统"},
  }};
  std::vector<int64_t> seconds(static_cast<size_t>(logEntries_));
  // Equals the length of the period only once all months are written, which is why the log comes
  // last. It must be at least 1 for the draw below.
  const int days = dayIndex_;
  for (int64_t& s : seconds) {
    // An entry is held as seconds since midnight of the first day: 198000 is 2 * 86400 + 25200, so
    // 07:00:00 two days after the start. Ordinary days run from 06:00 to 18:00, the last one to
    // 09:59:59.
    const int day = rng_.range(0, days - 1);
    // The last day ends at the morning the data stops.
    s = int64_t{day} * 86400 + rng_.range(6 * 3600, day == days - 1 ? 10 * 3600 - 1 : 18 * 3600);
  }
  // Sorted before inserting, so row order follows time. User, action and target are drawn
  // afterwards and are independent of the documents actually written.
  std::sort(seconds.begin(), seconds.end());
  for (int64_t s : seconds) {
    const Kind& k = kKinds[rng_.range(0, static_cast<int>(kKinds.size()) - 1)];
    const std::string day = db::AddDays(start_, static_cast<int>(s / 86400));
    const int64_t inDay = s % 86400;
    const std::string when = fmt("%s %02lld:%02lld:%02lld", day.c_str(), static_cast<long long>(inDay / 3600),
                                 static_cast<long long>(inDay / 60 % 60), static_cast<long long>(inDay % 60));
    const std::string target = *k.prefix ? docNo(k.prefix, day, rng_.range(1, 40000)) : fmt("门店 %d", rng_.range(1, 100));
    const int a = rng_.range(10, 900), b = rng_.range(1, 30);
    if (auto r = exec(tx,
                      "INSERT INTO sys_log(username,module,action,target,before_val,after_val,ip,created_at) "
                      "VALUES(?,?,?,?,?,?,'127.0.0.1',?)",
                      {k.user, k.module, k.action, target, k.before, fmt(k.after, a, b), when});
        !r) {
      return r;
    }
  }
  return {};
}

// Writes one calendar month, or the part of it in the period, as a single transaction. The days
// must be in ascending order and not empty, since the first one dates the receipts.
db::Result<void> Generator::writeMonth(const std::string& month, const std::vector<std::string>& days) {
  // Plan the month first: its receipts cover what its picks take.
  std::vector<std::vector<Order>> planned;
  std::map<int, int64_t> demand;
  for (const std::string& d : days) {
    planned.push_back(planDay(d));
    for (const Order& o : planned.back()) {
      for (const OrderLine& l : o.lines) demand[l.sku] += l.qty;
    }
  }
  auto tx = db::Begin();
  if (!tx) return std::unexpected(tx.error());
  const bool running = month == end_.substr(0, 7);
  // At 05:30 on the first day, ahead of the first wave, so stock arrives before it is picked.
  const std::string received = at(days.front(), 5 * 60 + 30);
  std::map<int, std::string> batchOf;
  for (int sku = 1; sku <= kSkus; ++sku) {
    const Sku& s = w_.skus[sku - 1];
    const std::string batch = "B" + compact(days.front());
    batchOf[sku] = batch;
    // The running month keeps plenty in stock; older batches are used up.
    const int64_t left = running ? 3000 : rng_.chance(0.05) ? rng_.range(1, 20) : 0;
    // The receipt covers the whole demand plus what remains: 420 ordered with 7 left is booked in
    // as 427, while the stock row shows just the 7. A SKU nobody ordered counts as 0.
    const int64_t in = demand[sku] + left;
    const char* zone = s.layer == 0 ? "常温区" : s.layer == 1 ? "冷藏区" : "冷冻区";
    // The shelf is derived from the id: SKU 7 stands at B-08.
    if (auto r = exec(*tx,
                      "INSERT INTO stock(sku_id,batch_no,expire_date,qty,price,location,created_at,updated_at) "
                      "VALUES(?,?,?,?,?,?,?,?)",
                      {sku, batch, db::AddDays(days.front(), s.shelfLife), left, s.price,
                       fmt("%s %c-%02d", zone, 'A' + sku % 6, sku % 40 + 1), received, received});
        !r) {
      return r;
    }
    if (auto r = exec(*tx,
                      "INSERT INTO stock_flow(sku_id,type,qty,batch_no,task_id,operator,remark,created_at,updated_at) "
                      "VALUES(?,'入库',?,?,0,'仓管员','采购入库',?,?)",
                      {sku, in, batch, received, received});
        !r) {
      return r;
    }
  }
  for (size_t i = 0; i < days.size(); ++i) {
    if (auto r = writeDay(*tx, days[i], planned[i], batchOf); !r) return r;
    // Raised after the day is written and carried over between months, so the rotation of vehicles
    // and drivers does not restart on the first.
    ++dayIndex_;
  }
  return tx->Commit();
}

// Master data first, then month by month, then the rows that sum up or span the whole period. Each
// stage commits on its own, so a failure leaves the earlier ones in the file.
db::Result<void> Generator::run() {
  {
    auto tx = db::Begin();
    if (!tx) return std::unexpected(tx.error());
    if (auto r = masterData(*tx); !r) return r;
    if (auto r = tx->Commit(); !r) return r;
  }
  std::vector<std::string> monthDays;
  for (std::string d = start_; d <= end_; d = db::AddDays(d, 1)) {
    // A change of month hands the collected days to writeMonth. The date texts sort like dates, so
    // the loop's comparison with end_ is sound.
    if (!monthDays.empty() && monthDays.front().substr(0, 7) != d.substr(0, 7)) {
      if (auto r = writeMonth(monthDays.front().substr(0, 7), monthDays); !r) return r;
      monthDays.clear();
    }
    monthDays.push_back(d);
  }
  // The loop writes a month only when the next one begins, so the last is still waiting here. The
  // list is not empty as long as the start is not after the end.
  if (auto r = writeMonth(monthDays.front().substr(0, 7), monthDays); !r) return r;

  auto tx = db::Begin();
  if (!tx) return std::unexpected(tx.error());
  if (auto r = writeCrates(*tx); !r) return r;
  if (auto r = writeFreight(*tx); !r) return r;
  if (auto r = writeLog(*tx); !r) return r;
  return tx->Commit();
}

// The given hour in the machine's local time zone; -1 lets mktime work out whether daylight saving
// applies. The date must already be checked, because stoi throws on text that is not a number.
std::chrono::system_clock::time_point localMoment(const std::string& date, int hour) {
  std::tm tm{};
  tm.tm_year = std::stoi(date.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(date.substr(5, 2)) - 1;
  tm.tm_mday = std::stoi(date.substr(8, 2));
  tm.tm_hour = hour;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

int usage() {
  std::fputs("usage: bench_data --out FILE [--scale YEARS] [--seed N] [--end YYYY-MM-DD]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, end = "2026-06-30";
  int scale = 1;
  uint64_t seed = 20260630;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--out") out = value;
    else if (flag == "--scale") scale = std::atoi(value.c_str());
    else if (flag == "--seed") seed = std::strtoull(value.c_str(), nullptr, 10);
    else if (flag == "--end") end = value;
    else return usage();
  }
  // Program name plus pairs makes argc odd; an even count means a flag without its value, which
  // the loop above passes over. A scale that is not a number becomes 0 through atoi and is refused
  // here too.
  if (out.empty() || scale < 1 || !db::IsDate(end) || argc % 2 == 0) return usage();

  // SQLite's write-ahead log and shared-memory file go with the database, so nothing of an earlier
  // run is carried into the new one. Removing a file that does not exist is no error.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(out + suffix);
  const auto began = std::chrono::steady_clock::now();
  // Every time text the program itself writes (accounts, settings) is the last morning's.
  db::SetClock([moment = localMoment(end, 10)] { return moment; });
  if (auto r = db::Open(out); !r) {
    std::fprintf(stderr, "bench_data: %s\n", r.error().message.c_str());
    return 1;
  }
  // Both ends count: scale 1 and an end of 2026-06-30 give 364 days back, 2025-07-01, and so 365
  // days. A year is taken as 365 days, leap years included.
  Generator gen(seed, db::AddDays(end, -365 * scale + 1), end, 100000LL * scale);
  if (auto r = gen.run(); !r) {
    std::fprintf(stderr, "bench_data: %s\n", r.error().message.c_str());
    return 1;
  }
  (void)db::Close();
  // Roles, accounts and settings as a first start makes them; the demonstration
  // blocks find their tables filled and add nothing.
  db::Installation install;
  install.adminPassword = "bench-admin";
  install.defaultPassword = "bench-default";
  if (auto r = db::OpenDatabase(out, install); !r) {
    std::fprintf(stderr, "bench_data: %s\n", r.error().message.c_str());
    return 1;
  }
  (void)db::ExecScript("PRAGMA wal_checkpoint(TRUNCATE)");
  (void)db::Close();
  // The row count covers the generator's own inserts, not what the second opening adds. Waves and
  // tasks share one figure because writeWave creates one of each.
  const auto& n = gen.counters();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("%s: %d day(s), %lld orders, %lld waves and tasks, %lld sign-offs, %lld rows in %.1f s\n", out.c_str(),
              365 * scale, static_cast<long long>(n.orders), static_cast<long long>(n.tasks),
              static_cast<long long>(n.signs), static_cast<long long>(n.rows), secs);
  return 0;
}
