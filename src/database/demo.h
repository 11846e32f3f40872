#pragma once
// The demonstration data set of a new installation: lines, stores, goods and
// stock, fleet, crates, today's orders, yesterday's finished delivery, the
// month's freight and a few log entries. Each block runs only while its table
// has no row at all, so a later start adds nothing.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database/database.h"

namespace tv::db {

// The moment of the seed run, taken once so every row agrees on the dates.
struct SeedTime {
  std::string now;        // "YYYY-MM-DD HH:MM:SS"
  std::string today;      // "YYYY-MM-DD"
  std::string yesterday;  // "YYYY-MM-DD"
  int64_t epochSeconds = 0;

  static SeedTime At(std::chrono::system_clock::time_point t);
};


struct SeedItem {
  const char* skuNo;
  int64_t qty;
};

Result<void> seedDemo(Tx& tx, const SeedTime& time);

// One demonstration order numbered "MD-<MMDD>-<seq>"; a taken number gets the
// time in seconds modulo 1000 appended.
Result<void> insertSeedOrder(Tx& tx, const SeedTime& time, int seq, int64_t storeId, const std::string& orderDate,
                             std::string_view status, int64_t late, std::string_view remark,
                             const std::vector<SeedItem>& items);

// Yesterday's finished delivery on line 1 to store 1: wave, task, pick list,
// load record, arrival and sign-off.
Result<void> seedHistory(Tx& tx, const SeedTime& time, const std::string& yesterday);

}  // namespace tv::db
