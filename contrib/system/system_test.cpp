#include "contrib/system/system.h"

#include <gtest/gtest.h>

#include "contrib/common/test_clock.h"
#include "kernel/score.h"
#include "ports/fake.h"
#include "tests/support/launcher_fixture.h"

namespace qev::contrib::system {
namespace {

using Calls = std::vector<ports::DesktopCall>;

std::vector<std::string> titlesFor(const std::string& raw) {
  provider p;
  std::vector<std::string> out;
  for (const auto& r : p.Search(kernel::Context(), kernel::Query{.Raw = raw})) {
    out.push_back(r.Title);
  }
  return out;
}

TEST(SystemSearch, MatchesByTitleAndKeyword) {
  using Titles = std::vector<std::string>;
  struct Case {
    std::string raw;
    Titles titles;
  } cases[] = {
      {"sleep", {"Sleep"}},
      {"lock", {"Lock Screen"}},
      {"dark", {"Toggle Dark Mode"}},
      {"theme", {"Toggle Dark Mode"}},
      {"quit", {"Quit All Apps"}},
      {"off", {"Shut Down"}},
      {"reboot", {"Restart"}},
      {"out", {"Log Out"}},
      {"show", {"Toggle Hidden Files"}},
      {"  REBOOT ", {"Restart"}},
      {"", {}},
      {"   ", {}},
      {"zzz", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(titlesFor(c.raw), c.titles) << c.raw;

  provider p;
  auto mode = std::make_shared<kernel::Mode>(kernel::Mode{.ID = "qev.clipboard"});
  EXPECT_TRUE(p.Search(kernel::Context(), kernel::Query{.Raw = "sleep", .Mode = mode}).empty());
}

TEST(SystemSearch, RowOfAnEntry) {
  provider p;
  auto rows = p.Search(kernel::Context(), kernel::Query{.Raw = "lock"});
  ASSERT_EQ(rows.size(), 1u);
  const auto& r = rows[0];
  EXPECT_EQ(r.ID, "qev.system.row.qev.system.lockScreen");
  EXPECT_EQ(r.Subtitle, "Lock the screen now");
  EXPECT_EQ(r.Icon, (kernel::Icon{kernel::IconTile, "lock.fill", "red"}));
  EXPECT_EQ(r.Default, (kernel::Invocation{.ID = "qev.system.lockScreen"}));
  EXPECT_TRUE(r.Default.Arg.Zero());
  EXPECT_EQ(r.StableIdentity, "qev.system.qev.system.lockScreen");
  EXPECT_EQ(r.Relevance, kernel::ScoreAll("lock", "Lock Screen",
                                          {"lock", "screen", "secure", catalogue({})[1].subtitle}));
  EXPECT_EQ(r.PrimaryActionTitle, "");
  EXPECT_TRUE(r.Actions.empty());
  EXPECT_EQ(r.ConfirmationToast, "");
  ASSERT_EQ(catalogue({}).size(), 10u);
}

TEST(SystemCommands, EachAsksTheDesktopForItsAction) {
  struct Case {
    std::string cmd;
    std::string op;
  } cases[] = {
      {"qev.system.sleep", "Sleep"},
      {"qev.system.restart", "Restart"},
      {"qev.system.shutdown", "ShutDown"},
      {"qev.system.lockScreen", "LockScreen"},
      {"qev.system.logOut", "LogOut"},
      {"qev.system.emptyTrash", "EmptyTrash"},
      {"qev.system.toggleDarkMode", "ToggleDarkMode"},
      {"qev.system.toggleHiddenFiles", "ToggleHiddenFiles"},
      {"qev.system.ejectAll", "EjectAll"},
      {"qev.system.quitAllApps", "QuitAllApps"},
  };
  ASSERT_EQ(std::size(cases), catalogue({}).size());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    ports::RecordingDesktop desktop;
    auto run = performFor(c.cmd);
    ASSERT_TRUE(run);
    EXPECT_TRUE(run(&desktop));
    EXPECT_EQ(desktop.Calls(), (Calls{{c.op, {}}}));
    // The desktop's error is the action's; without a desktop nothing happens.
    ports::RecordingDesktop failing;
    failing.FailWith(c.op, "no such file");
    EXPECT_EQ(run(&failing), Status(Fail("no such file")));
    EXPECT_TRUE(run(nullptr));
  }
  EXPECT_FALSE(performFor("qev.system.nope"));
}

class SystemLauncher : public qev::testing::LauncherFixture {
 protected:
  SystemLauncher() {
    host.Clock = std::make_shared<common::testing::InstantClock>();
    launcher = kernel::Launcher::New(host, panel, sink);
  }
};

TEST_F(SystemLauncher, EnterHidesAndRuns) {
  auto desktop = std::make_shared<ports::RecordingDesktop>();
  desktop->FailWith("Sleep", "cannot sleep");
  Register(*launcher, desktop);
  StartLauncher();
  launcher->Show();
  kernel::View v = Type("sleep");
  ASSERT_EQ(v.Rows.size(), 1u);
  launcher->Key({kernel::KeyEnter});
  Flush();
  EXPECT_FALSE(panel->Visible());  // the failure is the launcher's to ignore
  EXPECT_EQ(desktop->Calls(), (Calls{{"Sleep", {}}}));
}

// Ending the session waits for the applications to quit; one that will not keeps the panel up
// with the reason, and the session goes on.
TEST_F(SystemLauncher, ASessionThatCannotEndSaysWhy) {
  auto desktop = std::make_shared<ports::RecordingDesktop>();
  desktop->FailWith("Restart", "Text Editor did not quit");
  Register(*launcher, desktop);
  StartLauncher();
  launcher->Show();
  ASSERT_EQ(Type("restart").Rows.size(), 1u);
  const std::size_t from = sink->Count();
  launcher->Key({kernel::KeyEnter});
  auto v = sink->WaitFor([](const kernel::View& v) { return v.Toast.has_value(); }, from);
  EXPECT_EQ(v.Toast,
            (kernel::Toast{.Text = "Text Editor did not quit", .Kind = kernel::ToastError}));
  EXPECT_TRUE(panel->Visible());
  EXPECT_EQ(desktop->Calls(), (Calls{{"Restart", {}}}));

  ASSERT_EQ(Type("shut").Rows.size(), 1u);
  launcher->Key({kernel::KeyEnter});
  Flush();
  EXPECT_FALSE(panel->Visible());
}

TEST_F(SystemLauncher, RowsSpeakTheDesktopsWords) {
  auto desktop = std::make_shared<ports::RecordingDesktop>();
  desktop->SetNames({.Computer = "this PC", .FileManager = "Files", .LockKeys = "Super+L"});
  Register(*launcher, desktop);
  StartLauncher();
  launcher->Show();
  struct Case {
    std::string typed;
    std::string subtitle;
  } cases[] = {
      {"sleep", "Put this PC to sleep now"},
      {"restart", "Restart this PC (asks each app to quit first)"},
      {"shut", "Shut this PC down (asks each app to quit first)"},
      {"hidden", "Show / hide hidden files in Files"},
      {"lock", "Lock the screen now \u2014 same as Super+L"},
  };
  for (const auto& c : cases) {
    const auto v = Type(c.typed);
    ASSERT_FALSE(v.Rows.empty()) << c.typed;
    EXPECT_EQ(v.Rows[0].Subtitle, c.subtitle);
  }
}

TEST_F(SystemLauncher, WithoutADesktopOnlyHides) {
  Register(*launcher, nullptr);
  StartLauncher();
  launcher->Show();
  ASSERT_EQ(Type("restart").Rows.size(), 1u);
  launcher->Key({kernel::KeyEnter});
  Flush();
  EXPECT_FALSE(panel->Visible());
}

}  // namespace
}  // namespace qev::contrib::system
