#include "apps/desktop/linux/state/position.h"

#include <sys/stat.h>
#include <time.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/desktop/test_util.h"

namespace qev::desktop {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

constexpr std::int64_t boot = 1'700'000'000;

TEST(PanelPos, SaveWritesCompactJSONAndLoadReadsItBack) {
  TempDir dir;
  const std::string file = dir / "qev/panel-pos.json";  // the folder does not exist yet
  const mode_t oldMask = ::umask(022);
  ASSERT_TRUE(savePanelPos(file, 10, -20, boot));
  ::umask(oldMask);
  EXPECT_EQ(testing::readFile(file), R"({"x":10,"y":-20,"boot":1700000000})");
  EXPECT_EQ(testing::modeOf(file), 0644u);
  EXPECT_EQ(testing::modeOf(dir / "qev"), 0755u);
  EXPECT_EQ(loadPanelPos(file, boot), (PanelPoint{10, -20}));

  // Replaced whole, with no temporary file left beside it.
  ASSERT_TRUE(savePanelPos(file, 1, 2, boot));
  EXPECT_EQ(loadPanelPos(file, boot), (PanelPoint{1, 2}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "qev"),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(PanelPos, OnlyThisBootWithinNinetySeconds) {
  TempDir dir;
  const std::string file = dir / "pos.json";
  ASSERT_TRUE(savePanelPos(file, 5, 6, boot));
  for (std::int64_t delta : {0, 90, -90}) {
    EXPECT_EQ(loadPanelPos(file, boot + delta), (PanelPoint{5, 6})) << delta;
  }
  for (std::int64_t delta : {91, -91, 100000}) {
    EXPECT_EQ(loadPanelPos(file, boot + delta), std::nullopt) << delta;
  }
}

TEST(PanelPos, CoordinateBoundsAreInclusive) {
  TempDir dir;
  const std::string file = dir / "pos.json";
  struct Case {
    int x, y;
    bool found;
  } cases[] = {
      {-5000, 20000, true}, {20000, -5000, true}, {0, 0, true},      {-5001, 0, false},
      {0, 20001, false},    {0, -5001, false},    {20001, 0, false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(savePanelPos(file, c.x, c.y, boot));
    EXPECT_EQ(loadPanelPos(file, boot).has_value(), c.found) << c.x << "," << c.y;
  }
}

TEST(PanelPos, AnythingElseIsNotFound) {
  TempDir dir;
  const std::string file = dir / "pos.json";
  EXPECT_EQ(loadPanelPos(file, boot), std::nullopt);  // no file
  const std::string b = std::to_string(boot);
  struct Case {
    std::string text;
    std::optional<PanelPoint> want;
  } cases[] = {
      {"", std::nullopt},
      {"{", std::nullopt},
      {"[]", std::nullopt},
      {"42", std::nullopt},
      {R"({"x":"1","y":2,"boot":)" + b + "}", std::nullopt},
      {R"({"x":1.5,"y":2,"boot":)" + b + "}", std::nullopt},
      {R"({"x":1,"y":2,"boot":1e9})", std::nullopt},
      {R"({"x":1,"y":2,"boot":-9223372036854775808})", std::nullopt},
      {R"({"x":1,"y":2,"boot":18446744073709551615})", std::nullopt},
      {R"({"x":99999999999,"y":2,"boot":)" + b + "}", std::nullopt},
      // Missing keys read as zero, unknown keys are ignored.
      {R"({"boot":)" + b + "}", PanelPoint{0, 0}},
      {R"({ "y" : 7, "x" : 3, "boot" : )" + b + R"(, "extra": true })", PanelPoint{3, 7}},
  };
  for (const auto& c : cases) {
    testing::writeFile(file, c.text);
    EXPECT_EQ(loadPanelPos(file, boot), c.want) << c.text;
  }
  // Read on every show: a pipe or device in its place is passed over, not read.
  std::filesystem::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(loadPanelPos(file, boot), std::nullopt);
  std::filesystem::remove(file);
  std::filesystem::create_symlink("/dev/zero", file);
  EXPECT_EQ(loadPanelPos(file, boot), std::nullopt);
}

TEST(PanelPos, BootEpochAndDefaultFile) {
  const std::int64_t first = bootEpoch();
  const std::int64_t now = ::time(nullptr);
  EXPECT_GT(first, 0);
  EXPECT_LE(first, now);
  EXPECT_LE(std::abs(bootEpoch() - first), 1);

  TempDir dir;
  ScopedEnv config("XDG_CONFIG_HOME", dir.path());
  EXPECT_EQ(panelPosPath(), dir / "qev/panel-pos.json");
  EXPECT_EQ(loadPanelPos(), std::nullopt);
  ASSERT_TRUE(savePanelPos(300, 400));
  EXPECT_EQ(loadPanelPos(), (PanelPoint{300, 400}));
}

}  // namespace
}  // namespace qev::desktop
