#pragma once
// A database first started at a fixed local moment, for tests whose values follow the date.

#include <ctime>
#include <filesystem>

#include "support/api_fixture.h"

namespace tv::test {

inline std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// 2026-12-21 10:00 local; the seed ran at that moment.
class PinnedApiTest : public ApiTest {
 protected:
  static std::chrono::system_clock::time_point pinned() { return localTime(2026, 12, 21, 10, 0); }

  void SetUp() override {
    ApiTest::SetUp();
    ASSERT_TRUE(db::Close());
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(dbPath() + suffix);
    db::SetClock([] { return pinned(); });
    openDatabase();
  }
};

}  // namespace tv::test
