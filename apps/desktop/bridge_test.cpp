#include "apps/desktop/bridge.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <latch>
#include <map>
#include <optional>

#include "apps/desktop/linux/state/userdata.h"
#include "tests/support/launcher_fixture.h"

namespace qev::desktop {
namespace {

using json = nlohmann::ordered_json;

class BridgeTest : public testing::LauncherFixture {
 protected:
  BridgeTest() { bridge.launcher = launcher.get(); }

  Bridge bridge;
};

TEST_F(BridgeTest, MethodsBecomeLauncherMessages) {
  auto rows = testing::Rows({"a", "b"});
  rows[0].Actions = {{.ID = "copy", .Invocation = {.ID = "qev.test.copy"}, .KeepOpen = true}};
  AddRows("qev.apps.search", 0, rows);
  auto copy = std::make_shared<testing::FnCommand>("qev.test.copy");
  launcher->AddCommand(copy);
  StartLauncher();

  ASSERT_TRUE(bridge.Call("Show", json::array()));
  Flush();
  EXPECT_EQ(panel->Shows(), 1);

  std::size_t from = sink->Count();
  ASSERT_TRUE(bridge.Call("Input", json::array({"x"})));
  sink->WaitFor([](const kernel::View& v) { return v.Query == "x" && !v.Searching; }, from);

  from = sink->Count();
  ASSERT_TRUE(bridge.Call("Key", json::array({4})));  // ArrowDown
  sink->WaitFor([](const kernel::View& v) { return v.SelectedID == "b"; }, from);

  // An action of a row that is not the selected one.
  ASSERT_TRUE(bridge.Call("RunAction", json::array({"a", "copy"})));
  // A form's fields ride along; an action without a form ignores them.
  ASSERT_TRUE(bridge.Call("RunAction", json::array({"a", "copy", json{{"name", "x"}}})));
  Flush();
  EXPECT_EQ(copy->Args().size(), 2u);
  EXPECT_TRUE(panel->Visible());

  ASSERT_TRUE(bridge.Call("Hide", json::array()));
  Flush();
  EXPECT_FALSE(panel->Visible());

  ASSERT_TRUE(bridge.Call("Toggle", json::array()));
  Flush();
  EXPECT_TRUE(panel->Visible());
}

TEST_F(BridgeTest, UnknownMethodsAndMalformedArgumentsAreRejectedUntouched) {
  StartLauncher();
  const std::size_t from = sink->Count();
  const std::vector<std::pair<std::string, json>> bad = {
      {"Input", json::array()},
      {"Input", json::array({1})},
      {"Input", json::array({"a", "b"})},
      {"Input", json::object()},
      {"Key", json::array({"1"})},
      {"Key", json::array({1.5})},
      {"Key", json::array({true})},
      {"Key", json::array({3000000000LL})},
      {"Key", json::array({nullptr})},
      {"RunAction", json::array({"a"})},
      {"RunAction", json::array({"a", 1})},
      {"RunAction", json::array({nullptr, "copy"})},
      {"RunAction", json::array({"a", "copy", json::array({"x"})})},
      {"RunAction", json::array({"a", "copy", json{{"name", 1}}})},
      {"RunAction", json::array({"a", "copy", json::object(), 1})},
      {"Show", json::array({1})},
      {"Toggle", json::array({"now"})},
      {"OnboardingState", json::array({false})},
      {"Rows", json::array({1, 0})},
      {"Rows", json::array({1, -1, 10})},
      {"Rows", json::array({1, 0, 2.5})},
      {"Rows", json::array({"1", 0, 10})},
      {"input", json::array({"a"})},
      {"Call", json::array()},
      {"", json::array()},
  };
  for (const auto& [method, args] : bad) {
    auto reply = bridge.Call(method, args);
    EXPECT_FALSE(reply) << method << " " << args.dump();
  }
  EXPECT_TRUE(ViewsBefore(from).empty());
  EXPECT_EQ(panel->Shows(), 0);
}

TEST_F(BridgeTest, NegativeAndLargeKeyCodesPassThrough) {
  // Codes outside the five keys do nothing in the launcher, but they are well-formed calls.
  EXPECT_TRUE(bridge.Call("Key", json::array({-1})));
  EXPECT_TRUE(bridge.Call("Key", json::array({2147483647})));
}

TEST(Bridge, MissingDependenciesGiveZeroValues) {
  Bridge bridge;  // no launcher, updates, profile or onboarding
  for (const char* m : {"Input", "Key"}) {
    EXPECT_EQ(*bridge.Call(m, json::array({m == std::string("Input") ? json("a") : json(0)})),
              json(nullptr));
  }
  EXPECT_EQ(*bridge.Call("RunAction", json::array({"row", "action"})), json(nullptr));
  for (const char* m : {"Show", "Hide", "Toggle", "CheckForUpdates", "InstallUpdate",
                        "CompleteOnboarding", "OpenSettingsFromOnboarding"}) {
    EXPECT_EQ(*bridge.Call(m, json::array()), json(nullptr)) << m;
  }
  EXPECT_EQ(*bridge.Call("Rows", json::array({0, 0, 10})), json(nullptr));
  EXPECT_EQ(bridge.Call("AnalyticsProfile", json::array())->dump(),
            R"({"enabled":false,"os":"","version":"","firstRun":false})");
  EXPECT_EQ(
      bridge.Call("OnboardingState", json::array())->dump(),
      R"({"show":false,"hotkeyFailed":false,"platform":"linux","shortcut":"Ctrl+Shift+Space"})");
  bridge.hotkeyErr = true;
  EXPECT_TRUE(bridge.OnboardingState().HotkeyFailed);
}

class FakeAnalytics final : public Bridge::AnalyticsService {
 public:
  Bridge::UsageProfile Profile() override {
    return {.Enabled = true,
            .DeviceID = "id",
            .OS = "linux",
            .Version = "0.1.1",
            .FirstRun = !consumed};
  }
  bool ConsumeFirstRun() override {
    if (consumed) return false;
    consumed = true;
    return true;
  }
  bool consumed = false;
};

class FakeOnboarding final : public Bridge::OnboardingService {
 public:
  bool Completed() override { return done; }
  void Complete() override { done = true; }
  bool done = false;
};

TEST(Bridge, AnalyticsProfileUsesUpTheFirstRunMarkOnce) {
  Bridge bridge;
  auto analytics = std::make_shared<FakeAnalytics>();
  bridge.analytics = analytics;
  EXPECT_EQ(bridge.Call("AnalyticsProfile", json::array())->dump(),
            R"({"enabled":true,"deviceId":"id","os":"linux","version":"0.1.1","firstRun":true})");
  EXPECT_TRUE(analytics->consumed);
  EXPECT_FALSE(bridge.AnalyticsProfile().FirstRun);
}

TEST(Bridge, RealProfileAndOnboardingOnAFolder) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "qev-bridge-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const std::string dir = tmpl;
  auto data = std::make_shared<UserData>(dir);
  std::map<std::string, std::string> env;
  auto lookup = [&env](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional(it->second);
  };
  Bridge bridge;
  bridge.analytics = std::make_shared<Analytics>(data, "0.1.1", lookup);
  bridge.onboarding = std::make_shared<Onboarding>(data);

  env["QEV_ANALYTICS"] = "false";
  EXPECT_EQ(bridge.Call("AnalyticsProfile", json::array())->dump(),
            R"({"enabled":false,"os":"linux","version":"0.1.1","firstRun":false})");
  env.clear();
  EXPECT_TRUE(bridge.analytics->Profile().FirstRun);
  EXPECT_TRUE(bridge.AnalyticsProfile().FirstRun);
  EXPECT_TRUE(std::filesystem::exists(dir + "/analytics-first-run-sent"));
  EXPECT_FALSE(bridge.AnalyticsProfile().FirstRun);

  EXPECT_TRUE(bridge.OnboardingState().Show);
  ASSERT_TRUE(bridge.Call("CompleteOnboarding", json::array()));
  EXPECT_FALSE(bridge.OnboardingState().Show);
  EXPECT_TRUE(std::filesystem::exists(dir + "/onboarding-completed"));
  std::filesystem::remove_all(dir);
}

TEST_F(BridgeTest, OpenSettingsFromOnboardingCompletesShowsAndSearches) {
  auto onboarding = std::make_shared<FakeOnboarding>();
  bridge.onboarding = onboarding;
  StartLauncher();
  EXPECT_TRUE(bridge.OnboardingState().Show);

  const std::size_t from = sink->Count();
  ASSERT_TRUE(bridge.Call("OpenSettingsFromOnboarding", json::array()));
  sink->WaitFor([](const kernel::View& v) { return v.Query == "settings"; }, from);
  EXPECT_TRUE(onboarding->done);
  EXPECT_FALSE(bridge.OnboardingState().Show);
  EXPECT_EQ(panel->Shows(), 1);
}

TEST(Bridge, RowsComeFromTheViewSinkWhileTheListIsTheOneAskedAbout) {
  Bridge bridge;
  bridge.views = std::make_shared<EventSink>([](const std::string&, const std::string&, bool) {});
  kernel::View v;
  for (int i = 0; i < 100; ++i) v.Rows.push_back(kernel::Row{.ID = "r" + std::to_string(i)});
  bridge.views->Present(v);
  const json page = json::parse(bridge.views->PageJSON());
  const json version = page["RowsVersion"];

  auto rows = bridge.Call("Rows", json::array({version, 95, 10}));
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 5u);
  EXPECT_EQ((*rows)[0]["ID"], "r95");
  EXPECT_EQ(*bridge.Call("Rows", json::array({version.get<std::uint64_t>() + 1, 0, 10})),
            json(nullptr));
}

TEST(CallQueue, PostNeverWaitsForABlockedJobAndKeepsOrder) {
  CallQueue calls;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::latch started(1);
  std::vector<int> order;
  std::mutex mu;
  calls.Post([&] {
    started.count_down();
    released.wait();
  });
  started.wait();
  std::latch done(100);
  for (int i = 0; i < 100; ++i) {
    calls.Post([&, i] {
      std::lock_guard lock(mu);
      order.push_back(i);
      done.count_down();
    });
  }
  release.set_value();
  done.wait();
  std::lock_guard lock(mu);
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(CallQueue, StopWaitsForTheRunningJobAndDropsLaterOnes) {
  std::atomic<int> ran = 0;
  std::promise<void> release;
  std::latch started(1);
  CallQueue queue;
  queue.Post([&] {
    started.count_down();
    release.get_future().wait();
    ++ran;
  });
  started.wait();
  std::thread stopper([&] { queue.Stop(); });
  release.set_value();
  stopper.join();
  EXPECT_EQ(ran.load(), 1);
  queue.Post([&] { ++ran; });
  queue.Stop();
  EXPECT_EQ(ran.load(), 1);
}

// The panel's page may type faster than the loop drains; the caller must never wait for room.
TEST_F(BridgeTest, CallsThroughTheQueueDoNotWaitForAFullLauncher) {
  CallQueue calls;
  constexpr int n = 3 * kernel::Launcher::queueCapacity;
  for (int i = 0; i < n; ++i) {
    calls.Post([this, i] { (void)bridge.Call("Input", json::array({std::to_string(i)})); });
  }
  // The loop has not started, so its queue is full; only now does it drain.
  StartLauncher();
  const std::string last = std::to_string(n - 1);
  sink->WaitFor([&](const kernel::View& v) { return v.Query == last; });
}

}  // namespace
}  // namespace qev::desktop
