#include "contrib/processes/processes.h"

#include <gtest/gtest.h>

#include "contrib/common/test_clock.h"
#include "kernel/score.h"
#include "tests/support/launcher_fixture.h"

namespace qev::contrib::processes {
namespace {

class FakeSnapshot final : public Snapshot {
 public:
  FakeSnapshot(std::vector<Proc> procs, int self) : procs_(std::move(procs)), self_(self) {}
  Status ForceTerminate(int pid, std::uint64_t started) override {
    return record("force", pid, started);
  }
  std::vector<Proc> List() override { return procs_; }
  int SelfPID() override { return self_; }
  Status Terminate(int pid, std::uint64_t started) override { return record("term", pid, started); }

  struct Call {
    std::string what;
    int pid = 0;
    std::uint64_t started = 0;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  Status outcome = Ok();

 private:
  Status record(const char* what, int pid, std::uint64_t started) {
    std::lock_guard lock(mu_);
    calls_.push_back({what, pid, started});
    return outcome;
  }
  const std::vector<Proc> procs_;
  const int self_;
  std::mutex mu_;
  std::vector<Call> calls_;
};
using Calls = std::vector<FakeSnapshot::Call>;

const std::vector<Proc> running = {
    {.PID = 10, .Name = "Safari", .BundleID = "com.apple.Safari", .Started = 1000},
    {.PID = 11, .Name = "qev", .Path = "/usr/bin/qev"},
    {.PID = 12, .Name = "Google Chrome", .BundleID = "com.google.Chrome"},
    {.PID = 13, .Name = "chronyd", .Path = "/usr/sbin/chronyd", .Started = 1300},
    {.PID = 14, .Name = "", .Path = ""},
    {.PID = 15, .Name = "slack", .BundleID = "com.tinyspeck.slackmacgap"},
    {.PID = 16, .Name = "Crabapple"},
    {.PID = 17, .Name = "safari"},
};

std::vector<kernel::Result> search(const std::string& raw, kernel::ModeRef mode = nullptr) {
  provider p{std::make_shared<FakeSnapshot>(running, 11)};
  return p.Search(kernel::Context(), kernel::Query{.Raw = raw, .Mode = std::move(mode)});
}

TEST(SplitVerb, Table) {
  struct Case {
    std::string text;
    verbSplit want;
  } cases[] = {
      {"quit", {"quit", "", true}},
      {"KILL", {"kill", "", true}},
      {"QUIT Safari", {"quit", "Safari", true}},
      {"kill   Google Chrome ", {"kill", "Google Chrome", true}},
      {"quitx", {}},
      {"quit\tx", {}},
      {"qui", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitVerb(c.text), c.want) << c.text;
}

TEST(ProcessTarget, Table) {
  struct Case {
    std::string text;
    std::optional<targetArg> want;
  } cases[] = {
      {"13:1300", targetArg{13, 1300}},
      {"7:0", targetArg{7, 0}},
      {"4194304:18446744073709551615", targetArg{4194304, 18446744073709551615ull}},
      // A bare PID may name whatever process has the id by now: it names none.
      {"13", std::nullopt},
      {"13:", std::nullopt},
      {":13", std::nullopt},
      {"0:5", std::nullopt},
      {"-1:5", std::nullopt},
      {"12x:5", std::nullopt},
      {"12:5x", std::nullopt},
      {"12:-5", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseTarget(c.text), c.want) << c.text;
  EXPECT_EQ(target(running[3]), "13:1300");
}

TEST(ProcessesSearch, TheCases) {
  using PIDs = std::vector<std::string>;
  struct Case {
    std::string raw;
    PIDs ids;
    std::vector<double> relevance;
  } cases[] = {
      // Everyone but ourselves, the nameless first, then by lower-cased name, stable.
      {"quit", {"14", "13", "16", "12", "10", "17", "15"}, {400, 400, 400, 400, 400, 400, 400}},
      {" Quit ", {"14", "13", "16", "12", "10", "17", "15"}, {400, 400, 400, 400, 400, 400, 400}},
      // A name or bundle identifier containing the rest; three characters and more score.
      {"kill chr", {"13", "12"}, {900, 820}},
      {"QUIT Safari", {"10", "17"}, {1000, 1000}},
      {"kill ab", {"16"}, {400}},  // too short to score inside a word
      {"quit nothing-like-it", {}, {}},
      {"quitx", {}, {}},
      {"safari", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    PIDs ids;
    std::vector<double> relevance;
    for (const auto& r : search(c.raw)) {
      ids.push_back(r.Subtitle.substr(4));
      relevance.push_back(r.Relevance.value_or(-1));
    }
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(relevance, c.relevance);
  }
  // A match on the bundle identifier alone scores as secondary text.
  auto bundle = search("kill tinyspeck");
  ASSERT_EQ(bundle.size(), 1u);
  EXPECT_EQ(bundle[0].Relevance, kernel::Score("tinyspeck", "slack", "com.tinyspeck.slackmacgap"));
  auto mode = std::make_shared<kernel::Mode>(kernel::Mode{.ID = "qev.clipboard"});
  EXPECT_TRUE(search("quit", mode).empty());
  provider none{nullptr};
  EXPECT_TRUE(none.Search(kernel::Context(), kernel::Query{.Raw = "quit"}).empty());
}

TEST(ProcessesSearch, RowsAndIcons) {
  auto term = [](const char* pid) {
    return kernel::Invocation{.ID = "qev.processes.terminate", .Arg = kernel::StringArg(pid)};
  };
  kernel::Result r = procResult(running[0]);
  EXPECT_EQ(r.ID, "qev.processes.10");
  EXPECT_EQ(r.Title, "Safari");
  EXPECT_EQ(r.Subtitle, "PID 10");
  EXPECT_EQ(r.Icon, (kernel::Icon{kernel::IconBundle, "com.apple.Safari", ""}));
  EXPECT_EQ(r.Default, term("10:1000"));
  EXPECT_EQ(r.PrimaryActionTitle, "Quit");
  EXPECT_EQ(r.StableIdentity, "qev.processes.kill.com.apple.Safari");
  EXPECT_EQ(r.Relevance, 400);
  EXPECT_EQ(r.Actions, (std::vector<kernel::Action>{
                           {.ID = "qev.processes.action.quit",
                            .Title = "Quit",
                            .Icon = "xmark.circle",
                            .Invocation = term("10:1000")},
                           {.ID = "qev.processes.action.forceQuit",
                            .Title = "Force Quit",
                            .Icon = "exclamationmark.octagon",
                            .Invocation = {.ID = "qev.processes.forceTerminate",
                                           .Arg = kernel::StringArg("10:1000")}},
                       }));

  r = procResult(running[3]);
  EXPECT_EQ(r.Icon, (kernel::Icon{kernel::IconFile, "/usr/sbin/chronyd", ""}));
  EXPECT_EQ(r.StableIdentity, "qev.processes.kill.chronyd");

  r = procResult(running[4]);
  EXPECT_EQ(r.Title, "Unknown");
  EXPECT_EQ(r.Icon, (kernel::Icon{kernel::IconTile, "app.badge", "gray"}));
  EXPECT_EQ(r.StableIdentity, "qev.processes.kill.unknown");
  EXPECT_EQ(procResult({.PID = 5, .BundleID = "org.x"}).StableIdentity, "qev.processes.kill.org.x");
}

class ProcessesLauncher : public qev::testing::LauncherFixture {
 protected:
  ProcessesLauncher() {
    host.Clock = std::make_shared<common::testing::InstantClock>();
    launcher = kernel::Launcher::New(host, panel, sink);
  }
  void SetUp() override {
    snapshot = std::make_shared<FakeSnapshot>(running, 11);
    Register(*launcher, snapshot);
    // Rows that hand the commands arguments of their own, each offered for its title alone.
    std::vector<kernel::Result> odd = {
        kernel::Result{
            .ID = "odd",
            .Title = "odd",
            .Default = {.ID = "qev.processes.terminate", .Arg = kernel::StringArg("12x")},
            .Relevance = 1},
        kernel::Result{.ID = "bare",
                       .Title = "bare",
                       .Default = {.ID = "qev.processes.terminate", .Arg = kernel::StringArg("12")},
                       .Relevance = 1},
        kernel::Result{
            .ID = "force",
            .Title = "force",
            .Default = {.ID = "qev.processes.forceTerminate", .Arg = kernel::StringArg("16:1600")},
            .Relevance = 1}};
    launcher->AddProvider(std::make_shared<qev::testing::FnProvider>(
        "qev.apps.search", 50, [odd](const kernel::Context&, const kernel::Query& q) {
          std::vector<kernel::Result> out;
          for (const auto& r : odd) {
            if (r.Title == q.Raw) out.push_back(r);
          }
          return out;
        }));
    StartLauncher();
  }
  std::shared_ptr<FakeSnapshot> snapshot;
};

TEST_F(ProcessesLauncher, EnterQuitsGentlyAndHides) {
  launcher->Show();
  kernel::View v = Type("kill chr");
  ASSERT_EQ(v.Rows.size(), 2u);
  launcher->Key({kernel::KeyEnter});
  Flush();
  EXPECT_FALSE(panel->Visible());
  EXPECT_EQ(snapshot->Calls(), (Calls{{"term", 13, 1300}}));
}

// The listed process ended (and its id may be another's by now): the panel stays and says so.
TEST_F(ProcessesLauncher, AProcessThatIsGoneIsReportedAndThePanelStays) {
  snapshot->outcome = Fail("No such process");
  launcher->Show();
  ASSERT_EQ(Type("kill chr").Rows.size(), 2u);
  const std::size_t from = sink->Count();
  launcher->Key({kernel::KeyEnter});
  sink->WaitFor(
      [](const kernel::View& v) {
        return v.Toast == kernel::Toast{.Text = "No such process", .Kind = kernel::ToastError};
      },
      from);
  Flush();
  EXPECT_TRUE(panel->Visible());
  EXPECT_EQ(snapshot->Calls(), (Calls{{"term", 13, 1300}}));
}

TEST_F(ProcessesLauncher, AnArgumentWithoutAStartTimeDoesNothing) {
  launcher->Show();
  for (const char* row : {"odd", "bare"}) {
    ASSERT_EQ(Type(row).Rows.size(), 1u) << row;
    launcher->Key({kernel::KeyEnter});
    Flush();
  }
  EXPECT_TRUE(panel->Visible());
  EXPECT_TRUE(snapshot->Calls().empty());
}

TEST_F(ProcessesLauncher, ForceQuitEndsAtOnce) {
  launcher->Show();
  ASSERT_EQ(Type("force").Rows.size(), 1u);
  launcher->Key({kernel::KeyEnter});
  Flush();
  EXPECT_FALSE(panel->Visible());
  EXPECT_EQ(snapshot->Calls(), (Calls{{"force", 16, 1600}}));
}

}  // namespace
}  // namespace qev::contrib::processes
