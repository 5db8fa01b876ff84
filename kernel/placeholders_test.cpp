#include "kernel/placeholders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>

namespace qev::kernel {
namespace {

using namespace std::chrono;

// Pins the local time zone to UTC+05:30 (a POSIX rule, so no time-zone database is needed)
// for the test's duration; the half hour shows the conversion really is to local time.
class ExpandTokensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", "<+0530>-5:30", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

system_clock::time_point utc(int y, unsigned mo, unsigned d, int h, int mi) {
  return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi);
}

TEST_F(ExpandTokensTest, Table) {
  const auto evening = utc(2025, 3, 7, 15, 35);     // 9:05 PM, Mar 7 local
  const auto midnight = utc(2024, 12, 31, 18, 45);  // 12:15 AM, Jan 1 local
  const auto noon = utc(2025, 10, 19, 6, 30);       // 12:00 PM local
  const std::string far(59, 'x');

  struct Case {
    std::string text;
    std::optional<std::string> argument;
    std::string clipboard;
    std::optional<std::string> selected;
    system_clock::time_point now;
    std::string want;
  } cases[] = {
      {"", {}, "", {}, evening, ""},
      {"no tokens at all } here", {}, "clip", {}, evening, "no tokens at all } here"},
      {"{date}", {}, "", {}, evening, "Mar 7, 2025"},
      {"{DaTe} at {TIME}", {}, "", {}, evening, "Mar 7, 2025 at 9:05 PM"},
      {"{date}|{time}", {}, "", {}, midnight, "Jan 1, 2025|12:15 AM"},
      {"{time}", {}, "", {}, noon, "12:00 PM"},
      {"{ date}{date }", {}, "", {}, evening, "{ date}{date }"},
      {"{nope}{DATE", {}, "", {}, evening, "{nope}{DATE"},
      {"{argument}", {}, "", {}, evening, "{argument}"},
      {"q={Argument}", "café & co", "", {}, evening, "q=café & co"},
      {"[{argument}]", "", "", {}, evening, "[]"},
      {"{selected}", {}, "", {}, evening, "{selected}"},
      {"{selected}", {}, "", "picked", evening, "picked"},
      {"[{clipboard}]", {}, "", {}, evening, "[]"},
      {"{CLIPBOARD}!", {}, "copied {date}", {}, evening, "copied {date}!"},  // values not rescanned
      {"{}{", {}, "", {}, evening, "{}{"},
      {"{{date}}", {}, "", {}, evening, "{{date}}"},
      {"{a{date}", {}, "", {}, evening, "{a{date}"},
      {"{{}date}", {}, "", {}, evening, "{{}date}"},
      {"é{date}é", {}, "", {}, evening, "éMar 7, 2025é"},
      // The outer "}" is 64 bytes after the "{": one group, copied whole.
      {"{" + far.substr(1) + "{date}", {}, "", {}, evening, "{" + far.substr(1) + "{date}"},
      // 65 bytes: the "{" is a lone character and the inner token expands.
      {"{" + far + "{date}", {}, "", {}, evening, "{" + far + "Mar 7, 2025"},
      {"{" + std::string(64, 'a') + "}", {}, "", {}, evening, "{" + std::string(64, 'a') + "}"},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> arg, sel;
    if (c.argument) arg = *c.argument;
    if (c.selected) sel = *c.selected;
    EXPECT_EQ(ExpandTokens(c.text, arg, c.clipboard, sel, c.now), c.want) << c.text;
  }
}

TEST_F(ExpandTokensTest, ZeroTimeMeansNow) {
  auto today = [] { return ExpandTokens("{date}", {}, "", {}, system_clock::now()); };
  const std::string before = today();
  const std::string got = ExpandTokens("{date}", {}, "", {}, {});
  const std::string after = today();
  EXPECT_TRUE(got == before || got == after) << got;
}

TEST_F(ExpandTokensTest, UUIDsAreFreshVersion4) {
  const std::string out = ExpandTokens("{uuid} {UUID}", {}, "", {}, {});
  ASSERT_EQ(out.size(), 73u) << out;
  const std::string a = out.substr(0, 36), b = out.substr(37);
  EXPECT_NE(a, b);
  for (const auto& u : {a, b}) {
    EXPECT_THAT(u, ::testing::MatchesRegex(
                       "[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"));
  }
}

}  // namespace
}  // namespace qev::kernel
