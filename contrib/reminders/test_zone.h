#pragma once

// Every test of the module runs in one fixed zone with daylight saving (New York's rules, which
// need no zone files): clocks go forward on Sunday 2025-03-09 at 02:00.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "contrib/reminders/parse.h"

namespace qev::contrib::reminders::testing {

class zoneEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    ::tzset();
  }
};

inline auto* const zone = ::testing::AddGlobalTestEnvironment(new zoneEnvironment);

// A local wall-clock time in the test zone, for times away from a daylight-saving change.
inline Time Local(int year, int month, int day, int hour, int minute, int second = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

// "2025-03-06 17:00:00 -0500": the local time with its offset.
inline std::string Show(Time t) {
  std::tm local = localTm(t);
  char buf[64];
  std::strftime(buf, sizeof buf, "%F %T %z", &local);
  return buf;
}

// Wednesday 2025-03-05 16:20:45.250 in the test zone.
inline Time Wednesday() {
  return Local(2025, 3, 5, 16, 20, 45) + std::chrono::milliseconds(250);
}

}  // namespace qev::contrib::reminders::testing
