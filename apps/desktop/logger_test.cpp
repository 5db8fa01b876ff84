#include "apps/desktop/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qev::desktop {
namespace {

TEST(Logger, LineFormat) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 8;
  t.tm_sec = 9;
  EXPECT_EQ(FormatLogLine(t, "hotkey: taken"), "2024/03/05 07:08:09 hotkey: taken\n");
  EXPECT_EQ(FormatLogLine(t, "updates: x\n"), "2024/03/05 07:08:09 updates: x\n");
  EXPECT_EQ(FormatLogLine(t, ""), "2024/03/05 07:08:09 \n");
}

TEST(Logger, WritesOneLineToStandardError) {
  ::testing::internal::CaptureStderr();
  Log("hotkey: cannot register");
  const std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(out, ::testing::MatchesRegex(
                       "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} hotkey: cannot "
                       "register\n"));
}

}  // namespace
}  // namespace qev::desktop
