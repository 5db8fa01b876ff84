#include "apps/desktop/linux/state/analytics.h"

#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "apps/desktop/linux/state/onboarding.h"
#include "apps/desktop/linux/state/userdata.h"
#include "tests/support/desktop/test_util.h"

namespace qev::desktop {
namespace {

using testing::TempDir;

constexpr const char* version = "0.1.1";

EnvLookup envOf(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

bool exists(const std::string& path) {
  return std::filesystem::exists(path);
}

const std::regex lowerV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

TEST(Analytics, EnvironmentAndOptOutDecide) {
  struct Case {
    std::map<std::string, std::string> env;
    bool offMarker;
    bool want;
  } cases[] = {
      {{}, false, true},
      {{}, true, false},
      {{{"QEV_ANALYTICS", " Yes "}}, true, true},
      {{{"QEV_ANALYTICS", "ON"}}, true, true},
      {{{"QEV_ANALYTICS", "false"}}, false, false},
      {{{"QEV_ANALYTICS", "0"}}, false, false},
      {{{"QEV_ANALYTICS", ""}}, true, false},
      {{{"QEV_ANALYTICS", "maybe"}}, false, true},
      {{{"QEV_ANALYTICS", "maybe"}}, true, false},
      {{{"QEV_E2E", "1"}, {"QEV_ANALYTICS", "1"}}, false, false},
      {{{"QEV_E2E", "true"}}, false, true},
      {{{"QEV_E2E", " 1"}, {"QEV_ANALYTICS", "yes"}}, true, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto data = std::make_shared<UserData>(dir.path());
    if (c.offMarker) testing::writeFile(dir / "analytics-off", "");
    std::string name;
    for (const auto& [k, v] : c.env) name += k + "=\"" + v + "\" ";
    name += c.offMarker ? "with analytics-off" : "without analytics-off";

    AnalyticsProfile p = Analytics(data, version, envOf(c.env)).Profile();
    EXPECT_EQ(p.Enabled, c.want) << name;
    EXPECT_EQ(p.OS, "linux") << name;
    EXPECT_EQ(p.Version, "0.1.1") << name;
    EXPECT_EQ(p.FirstRun, c.want) << name;
    if (c.want) {
      EXPECT_TRUE(std::regex_match(p.DeviceID, lowerV4)) << name << ": " << p.DeviceID;
      EXPECT_EQ(testing::readFile(dir / "analytics-id"), p.DeviceID + "\n") << name;
      EXPECT_EQ(testing::modeOf(dir / "analytics-id"), 0644u) << name;
    } else {
      // Nothing identifying is made or handed out when statistics are off.
      EXPECT_EQ(p.DeviceID, "") << name;
      EXPECT_FALSE(exists(dir / "analytics-id")) << name;
    }
  }
}

TEST(Analytics, TheUserSwitchesStatisticsUnlessTheEnvironmentDecides) {
  TempDir dir;
  auto data = std::make_shared<UserData>(dir.path());
  Analytics analytics(data, version, envOf({}));
  ASSERT_TRUE(analytics.SetEnabled(false));
  EXPECT_TRUE(exists(dir / "analytics-off"));
  EXPECT_FALSE(analytics.Enabled());
  EXPECT_FALSE(analytics.Profile().Enabled);
  ASSERT_TRUE(analytics.SetEnabled(true));
  EXPECT_FALSE(exists(dir / "analytics-off"));
  EXPECT_TRUE(analytics.Enabled());
  EXPECT_TRUE(analytics.SetEnabled(true));  // already on: nothing to remove

  Analytics forced(data, version, envOf({{"QEV_ANALYTICS", "off"}}));
  EXPECT_FALSE(forced.SetEnabled(true));
  EXPECT_FALSE(forced.Enabled());
  EXPECT_FALSE(exists(dir / "analytics-off"));  // the user's own choice is left as it was
  EXPECT_FALSE(Analytics(nullptr, version, envOf({})).SetEnabled(true));
}

TEST(Analytics, WithoutUserDataThereIsNoProfile) {
  Analytics analytics(nullptr, version, envOf({{"QEV_ANALYTICS", "1"}}));
  EXPECT_EQ(analytics.Profile(), (AnalyticsProfile{.OS = "linux", .Version = "0.1.1"}));
  EXPECT_FALSE(analytics.ConsumeFirstRun());
}

TEST(Analytics, DeviceIDIsKeptWhenValidAndReplacedOtherwise) {
  const std::string upper = "0F1E2D3C-4B5A-4978-8A6B-5C4D3E2F1A0B";
  struct Case {
    std::string name;
    std::optional<std::string> file;
    std::string want;  // empty: a fresh id
  } cases[] = {
      {"upper case with a line break", upper + "\n", upper},
      {"surrounded by white space", "  " + upper + " \r\n", upper},
      {"35 characters", upper.substr(0, 35) + "\n", ""},
      {"a dash misplaced", "0F1E2D3C4-B5A-4978-8A6B-5C4D3E2F1A0B", ""},
      {"not hexadecimal", "0F1E2D3C-4B5A-4978-8A6B-5C4D3E2F1A0G", ""},
      {"empty", "", ""},
      {"missing", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.file) testing::writeFile(dir / "analytics-id", *c.file);
    Analytics analytics(std::make_shared<UserData>(dir.path()), version, envOf({}));
    std::string id = analytics.Profile().DeviceID;
    if (c.want.empty()) {
      EXPECT_TRUE(std::regex_match(id, lowerV4)) << c.name << ": " << id;
      EXPECT_EQ(testing::readFile(dir / "analytics-id"), id + "\n") << c.name;
    } else {
      EXPECT_EQ(id, c.want) << c.name;
      EXPECT_EQ(testing::readFile(dir / "analytics-id"), *c.file) << c.name << ": left as it was";
    }
    EXPECT_EQ(analytics.Profile().DeviceID, id) << c.name << ": stable";
  }
}

TEST(Analytics, ConcurrentProfilesMintOneID) {
  TempDir dir;
  Analytics analytics(std::make_shared<UserData>(dir.path()), version, envOf({}));
  std::vector<std::string> ids(8);
  {
    std::vector<std::jthread> threads;
    for (auto& id : ids) threads.emplace_back([&] { id = analytics.Profile().DeviceID; });
  }
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u);
  EXPECT_EQ(testing::readFile(dir / "analytics-id"), ids[0] + "\n");
}

TEST(Analytics, FirstRunIsConsumedOnce) {
  TempDir dir;
  Analytics analytics(std::make_shared<UserData>(dir.path()), version, envOf({}));
  EXPECT_TRUE(analytics.Profile().FirstRun);
  EXPECT_TRUE(analytics.Profile().FirstRun) << "reading the profile does not consume it";
  EXPECT_TRUE(analytics.ConsumeFirstRun());
  EXPECT_EQ(testing::readFile(dir / "analytics-first-run-sent"), "1\n");
  EXPECT_EQ(testing::modeOf(dir / "analytics-first-run-sent"), 0644u);
  EXPECT_FALSE(analytics.Profile().FirstRun);
  EXPECT_FALSE(analytics.ConsumeFirstRun());

  // Off: nothing to consume, and no marker written.
  TempDir off;
  Analytics disabled(std::make_shared<UserData>(off.path()), version,
                     envOf({{"QEV_ANALYTICS", "no"}}));
  EXPECT_FALSE(disabled.ConsumeFirstRun());
  EXPECT_FALSE(exists(off / "analytics-first-run-sent"));
}

TEST(Analytics, MintedIDsAreRandomVersion4) {
  std::set<std::string> seen;
  for (int i = 0; i < 32; ++i) {
    std::string id = MintUUID();
    EXPECT_TRUE(std::regex_match(id, lowerV4)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 32u);
}

TEST(Onboarding, MarkerDecidesAndNoFolderCountsAsCompleted) {
  EXPECT_TRUE(Onboarding(nullptr).Completed());
  Onboarding(nullptr).Complete();  // nowhere to write: nothing happens

  TempDir dir;
  Onboarding onboarding(std::make_shared<UserData>(dir / "qev"));
  EXPECT_FALSE(onboarding.Completed());
  onboarding.Complete();
  EXPECT_TRUE(onboarding.Completed());
  EXPECT_EQ(testing::readFile(dir / "qev/onboarding-completed"), "1\n");
  EXPECT_EQ(testing::modeOf(dir / "qev/onboarding-completed"), 0644u);

  // Only existence counts.
  testing::writeFile(dir / "qev/onboarding-completed", "");
  EXPECT_TRUE(onboarding.Completed());
  std::filesystem::remove(dir / "qev/onboarding-completed");
  EXPECT_FALSE(onboarding.Completed());
}

}  // namespace
}  // namespace qev::desktop
