#include "contrib/system/system.h"

#include <gtest/gtest.h>

#include <deque>

#include "contrib/common/test_clock.h"
#include "kernel/score.h"
#include "tests/support/launcher_fixture.h"

namespace qev::contrib::system {
namespace {

// Remembers every run and answers from a queue of replies (then success with no output).
class RecordingRunner final : public ports::Runner {
 public:
  struct Call {
    std::string name;
    std::vector<std::string> args;
    bool operator==(const Call&) const = default;
  };

  std::optional<std::string> Env(const std::string&) override { return std::nullopt; }
  std::string OS() override { return "linux"; }
  ports::RunReply Run(const kernel::Context& ctx, const std::string& name,
                      const std::vector<std::string>& args, const ports::RunOpts& opts) override {
    std::lock_guard lock(mu_);
    EXPECT_FALSE(ctx.Done());
    EXPECT_TRUE(opts.CWD.empty() && opts.Env.empty() && opts.Stdin.empty());
    calls_.push_back({name, args});
    if (replies_.empty()) return {ports::RunResult{}, Ok()};
    auto r = std::move(replies_.front());
    replies_.pop_front();
    return r;
  }
  void Reply(ports::RunReply r) {
    std::lock_guard lock(mu_);
    replies_.push_back(std::move(r));
  }
  std::vector<Call> Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  std::mutex mu_;
  std::deque<ports::RunReply> replies_;
  std::vector<Call> calls_;
};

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
  EXPECT_EQ(r.Subtitle, "Lock immediately \xE2\x80\x94 same as \xE2\x8C\x83\xE2\x8C\x98Q");
  EXPECT_EQ(r.Icon, (kernel::Icon{kernel::IconTile, "lock.fill", "red"}));
  EXPECT_EQ(r.Default, (kernel::Invocation{.ID = "qev.system.lockScreen"}));
  EXPECT_TRUE(r.Default.Arg.Zero());
  EXPECT_EQ(r.StableIdentity, "qev.system.qev.system.lockScreen");
  EXPECT_EQ(r.Relevance, kernel::ScoreAll("lock", "Lock Screen",
                                          {"lock", "screen", "secure", catalogue()[1].subtitle}));
  EXPECT_EQ(r.PrimaryActionTitle, "");
  EXPECT_TRUE(r.Actions.empty());
  EXPECT_EQ(r.ConfirmationToast, "");
  ASSERT_EQ(catalogue().size(), 10u);
}

TEST(SystemCommands, EachRunsItsFixedProgram) {
  using Calls = std::vector<RecordingRunner::Call>;
  auto osa = [](const std::string& script) {
    return Calls{{"/usr/bin/osascript", {"-e", script}}};
  };
  const std::string quitAll =
      "tell application \"System Events\" to set procs to application processes whose "
      "background only is false\nrepeat with p in procs\n\tset n to name of p\n"
      "\tif n is not \"Finder\" and n is not \"Qev\" then\n\t\ttry\n\t\t\ttell p to quit\n"
      "\t\tend try\n\tend if\nend repeat";
  struct Case {
    std::string cmd;
    Calls calls;
  } cases[] = {
      {"qev.system.sleep", {{"/usr/bin/pmset", {"sleepnow"}}}},
      {"qev.system.restart", osa("tell application \"System Events\" to restart")},
      {"qev.system.shutdown", osa("tell application \"System Events\" to shut down")},
      {"qev.system.lockScreen",
       osa("tell application \"System Events\" to keystroke \"q\" using {control down, command "
           "down}")},
      {"qev.system.logOut", osa("tell application \"System Events\" to log out")},
      {"qev.system.emptyTrash", osa("tell application \"Finder\" to empty trash")},
      {"qev.system.toggleDarkMode",
       osa("tell application \"System Events\" to tell appearance preferences to set dark mode "
           "to not dark mode")},
      {"qev.system.ejectAll",
       osa("tell application \"Finder\" to eject (every disk whose ejectable is true)")},
      {"qev.system.quitAllApps", osa(quitAll)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    RecordingRunner runner;
    auto run = performFor(c.cmd);
    ASSERT_TRUE(run);
    EXPECT_TRUE(run(&runner));
    EXPECT_EQ(runner.Calls(), c.calls);
    // The runner's error is the action's; without a runner nothing runs.
    RecordingRunner failing;
    failing.Reply({ports::RunResult{.Code = 1}, Fail("exec: no such file")});
    EXPECT_EQ(run(&failing), Status(Fail("exec: no such file")));
    EXPECT_TRUE(run(nullptr));
  }
  EXPECT_FALSE(performFor("qev.system.nope"));
}

TEST(SystemCommands, HiddenFilesToggle) {
  using Calls = std::vector<RecordingRunner::Call>;
  const RecordingRunner::Call read{"/usr/bin/defaults",
                                   {"read", "com.apple.finder", "AppleShowAllFiles"}};
  auto write = [](const char* value) {
    return RecordingRunner::Call{
        "/usr/bin/defaults", {"write", "com.apple.finder", "AppleShowAllFiles", "-bool", value}};
  };
  const RecordingRunner::Call killall{"/usr/bin/killall", {"Finder"}};
  struct Case {
    std::string stdout_;
    Status readStatus;
    const char* written;
  } cases[] = {
      {"1\n", Ok(), "false"},
      {" true ", Ok(), "false"},
      {"YES", Ok(), "false"},
      {"yes\n", Ok(), "false"},
      {"TRUE\n", Ok(), "true"},
      {"Yes", Ok(), "true"},
      {"0\n", Ok(), "true"},
      {"", Ok(), "true"},
      {"1\n", Fail("exit status 1"), "true"},  // an unreadable setting counts as off
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stdout_);
    RecordingRunner runner;
    runner.Reply({ports::RunResult{.Stdout = c.stdout_}, c.readStatus});
    EXPECT_TRUE(toggleHiddenFiles(&runner));
    EXPECT_EQ(runner.Calls(), (Calls{read, write(c.written), killall}));
  }

  // A failed write is returned and the file manager is left alone.
  RecordingRunner runner;
  runner.Reply({ports::RunResult{.Stdout = "0"}, Ok()});
  runner.Reply({ports::RunResult{.Code = 1}, Fail("write refused")});
  EXPECT_EQ(toggleHiddenFiles(&runner), Status(Fail("write refused")));
  EXPECT_EQ(runner.Calls(), (Calls{read, write("true")}));

  // killall's own error comes back.
  RecordingRunner noFinder;
  noFinder.Reply({ports::RunResult{}, Ok()});
  noFinder.Reply({ports::RunResult{}, Ok()});
  noFinder.Reply({ports::RunResult{.Code = 1}, Fail("no matching processes")});
  EXPECT_EQ(toggleHiddenFiles(&noFinder), Status(Fail("no matching processes")));

  EXPECT_TRUE(toggleHiddenFiles(nullptr));
}

class SystemLauncher : public qev::testing::LauncherFixture {
 protected:
  SystemLauncher() {
    host.Clock = std::make_shared<common::testing::InstantClock>();
    launcher = kernel::Launcher::New(host, panel, sink);
  }
};

TEST_F(SystemLauncher, EnterHidesAndRuns) {
  auto runner = std::make_shared<RecordingRunner>();
  runner->Reply({ports::RunResult{}, Fail("exec /usr/bin/pmset: no such file")});
  Register(*launcher, runner);
  StartLauncher();
  launcher->Show();
  kernel::View v = Type("sleep");
  ASSERT_EQ(v.Rows.size(), 1u);
  launcher->Key({kernel::KeyEnter});
  Flush();
  EXPECT_FALSE(panel->Visible());  // the failure is the launcher's to ignore
  EXPECT_EQ(runner->Calls(),
            (std::vector<RecordingRunner::Call>{{"/usr/bin/pmset", {"sleepnow"}}}));
}

TEST_F(SystemLauncher, WithoutARunnerOnlyHides) {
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
