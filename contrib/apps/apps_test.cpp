#include "contrib/apps/apps.h"

#include <gtest/gtest.h>

#include <mutex>

#include "ports/fake.h"
#include "tests/support/support.h"

namespace qev::contrib::apps {
namespace {

using kernel::Query;

Entry entry(std::string name, std::string bundle = "", std::string path = "") {
  if (path.empty()) path = "/opt/" + name + ".app";
  return Entry{.ID = "app:" + path,
               .Name = std::move(name),
               .Path = path,
               .BundleID = std::move(bundle),
               .Icon = {.Kind = kernel::IconFile, .Ref = path}};
}

class fakeCatalog final : public Catalog {
 public:
  fakeCatalog(std::vector<Entry> installed, std::vector<Entry> running = {})
      : installed(std::make_shared<const std::vector<Entry>>(std::move(installed))),
        running(std::make_shared<const std::vector<Entry>>(std::move(running))) {}

  Status Activate(const std::string& path) override { return record("activate", path); }
  Entries Installed() override { return installed; }
  Status Launch(const std::string& path) override { return record("launch", path); }
  Entries Running() override { return running; }
  Status Warm(const kernel::Context& ctx) override {
    std::lock_guard lock(mu);
    ++warms;
    warmedWithDone = ctx.Done();
    return warmResult;
  }

  std::vector<std::string> Calls() {
    std::lock_guard lock(mu);
    return calls;
  }

  Entries installed, running;
  Status warmResult = Ok();
  Status callResult = Ok();
  std::mutex mu;
  int warms = 0;
  bool warmedWithDone = true;

 private:
  Status record(const std::string& what, const std::string& path) {
    std::lock_guard lock(mu);
    calls.push_back(what + " " + path);
    return callResult;
  }
  std::vector<std::string> calls;
};

std::vector<kernel::Result> search(Catalog* c, const std::string& raw,
                                   kernel::ModeRef mode = nullptr) {
  provider p(c ? std::shared_ptr<Catalog>(c, [](Catalog*) {}) : nullptr);
  return p.Search(kernel::Context(), Query{.Raw = raw, .Mode = std::move(mode)});
}

std::vector<std::string> titles(const std::vector<kernel::Result>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.Title + (r.Subtitle == "Running" ? " (running)" : ""));
  return out;
}

TEST(Apps, RelevanceIsTheScoreRaisedByTheBoost) {
  struct Case {
    std::string query;
    Entry e;
    std::optional<double> installed, running;
  } cases[] = {
      {"calculator", entry("Calculator"), 1120, 1220},
      {"calc", entry("Calculator"), 980, 1070},
      {"calc", entry("Graphing Calculator"), 820, 860},
      {"vs", entry("Visual Studio"), 760, 800},
      {"phi", entry("Graphing Calculator"), 620, 660},
      // only the bundle identifier matches: the secondary score, boosted only when running
      {"calc", entry("Zed", "org.gnome.Calculator.desktop"), 420, 460},
      {"org.gnome.calculator", entry("Zed", "org.gnome.calculator"), 520, 560},
      {"org", entry("Zed", "org.gnome.calculator"), 460, 500},
      {"nome", entry("Zed", "org.gnome.calculator"), 260, 300},
      {"xyz", entry("Calculator", "org.gnome.calculator"), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto installed = resultFor(c.query, false, c.e);
    auto running = resultFor(c.query, true, c.e);
    ASSERT_EQ(installed.has_value(), c.installed.has_value()) << c.query << " " << c.e.Name;
    ASSERT_EQ(running.has_value(), c.running.has_value()) << c.query << " " << c.e.Name;
    if (!installed) continue;
    EXPECT_EQ(installed->Relevance, c.installed) << c.query << " " << c.e.Name;
    EXPECT_EQ(running->Relevance, c.running) << c.query << " " << c.e.Name;
  }
}

TEST(Apps, RowFields) {
  const Entry e{.ID = "app:/opt/Tool.app",
                .Name = "Tool",
                .Path = "/opt/Tool.app",
                .BundleID = "com.example.tool",
                .Icon = {.Kind = kernel::IconBundle, .Ref = "com.example.tool"}};

  auto installed = resultFor("tool", false, e);
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->ID, "app:/opt/Tool.app");
  EXPECT_EQ(installed->Title, "Tool");
  EXPECT_EQ(installed->Subtitle, "/opt");
  EXPECT_EQ(installed->Icon, e.Icon);
  EXPECT_EQ(installed->Default, (kernel::Invocation{.ID = "qev.apps.launch",
                                                    .Arg = kernel::StringArg("/opt/Tool.app")}));
  EXPECT_EQ(installed->PrimaryActionTitle, "Open");
  EXPECT_EQ(installed->StableIdentity, "app:/opt/Tool.app");
  EXPECT_TRUE(installed->Actions.empty());
  EXPECT_FALSE(installed->EntersMode);

  auto running = resultFor("tool", true, e);
  ASSERT_TRUE(running);
  EXPECT_EQ(running->ID, "app:/opt/Tool.app");
  EXPECT_EQ(running->Subtitle, "Running");
  EXPECT_EQ(running->Default, (kernel::Invocation{.ID = "qev.apps.activateRunning",
                                                  .Arg = kernel::StringArg("/opt/Tool.app")}));
  EXPECT_EQ(running->PrimaryActionTitle, "Switch");
  EXPECT_EQ(running->StableIdentity, "app:/opt/Tool.app");

  // An empty path gives an empty subtitle.
  auto noPath = resultFor("tool", false, Entry{.ID = "x", .Name = "Tool"});
  ASSERT_TRUE(noPath);
  EXPECT_EQ(noPath->Subtitle, "");

  // What the application is says more than where it lives.
  Entry described = e;
  described.Description = "Terminal emulator";
  EXPECT_EQ(resultFor("tool", false, described)->Subtitle, "Terminal emulator");
  EXPECT_EQ(resultFor("tool", true, described)->Subtitle, "Running");
}

TEST(Apps, SearchKeepsOneRowPerKeyRunningFirst) {
  struct Case {
    std::string name;
    std::vector<Entry> installed, running;
    std::string query;
    std::vector<std::string> want;
  } cases[] = {
      {"running and installed: one row, the running one",
       {entry("Mail", "com.apple.mail"), entry("Maps", "com.apple.maps")},
       {entry("Mail", "com.apple.mail")},
       "ma",
       {"Mail (running)", "Maps"}},
      {"names differing in letter case without bundle ids: the first that matches",
       {entry("Editor", "", "/a/Editor.lnk"), entry("EDITOR", "", "/b/EDITOR.lnk"),
        entry("editor", "", "/c/editor.lnk")},
       {},
       "edit",
       {"Editor"}},
      {"an entry that does not match reserves nothing",
       {entry("Alpha", "com.x"), entry("Beta", "com.x"), entry("Beta Two", "com.x")},
       {},
       "beta",
       {"Beta"}},
      {"a running entry that does not match lets the installed one through",
       {entry("Notes", "com.x.agent")},
       {entry("Background Agent", "com.x.agent")},
       "notes",
       {"Notes"}},
      {"the key is the bundle id when there is one, so equal names both show",
       {entry("Terminal", "org.one"), entry("Terminal", "org.two")},
       {},
       "term",
       {"Terminal", "Terminal"}},
      {"the catalog's own order, unsorted",
       {entry("Zebra Maker"), entry("Make"), entry("Makefile Editor")},
       {},
       "make",
       {"Zebra Maker", "Make", "Makefile Editor"}},
  };
  for (const auto& c : cases) {
    fakeCatalog cat(c.installed, c.running);
    EXPECT_EQ(titles(search(&cat, c.query)), c.want) << c.name;
  }
}

TEST(Apps, SearchAnswersNothingWithoutQueryCatalogOrAtTopLevelOnly) {
  fakeCatalog cat({entry("Calculator")});
  EXPECT_TRUE(search(&cat, " \t\u3000 ").empty());
  EXPECT_TRUE(search(&cat, "").empty());
  EXPECT_TRUE(search(nullptr, "calc").empty());
  auto mode = std::make_shared<kernel::Mode>(kernel::Mode{.ID = "qev.clipboard"});
  EXPECT_TRUE(search(&cat, "calc", mode).empty());
  // The raw query is trimmed before scoring.
  auto rows = search(&cat, "  Calculator\t");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Relevance, 1120);
  // Lists that a catalog hands out as null count as empty.
  fakeCatalog empty({});
  empty.installed = nullptr;
  empty.running = nullptr;
  EXPECT_TRUE(search(&empty, "calc").empty());
}

TEST(Apps, LocationLabel) {
  struct Case {
    std::string path;
    char sep;
    std::string home;
    std::string want;
  } cases[] = {
      // Windows rules, home C:\Users\ana
      {R"(C:\Users\ana\Desktop\Tool.lnk)", '\\', R"(C:\Users\ana)", R"(~\Desktop)"},
      {R"(C:\Users\ana\Tool.lnk)", '\\', R"(C:\Users\ana)", "~"},
      {R"(C:\Users\ana\Applications\Tool\tool.exe)", '\\', R"(C:\Users\ana)", "~/Applications"},
      {R"(C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Tool.lnk)", '\\', R"(C:\Users\ana)",
       R"(C:\ProgramData\Microsoft\Windows\Start Menu\Programs)"},
      {R"(C:\Users\ana\AppData\Roaming\Microsoft\Windows\Start Menu\Programs\Dev\Tool.lnk)", '\\',
       R"(C:\Users\ana)", R"(~\AppData\Roaming\Microsoft\Windows\Start Menu\Programs\Dev)"},
      {"C:/Users/ana/Desktop/Tool.lnk", '\\', R"(C:\Users\ana)", R"(~\Desktop)"},
      {R"(C:\Users\ana\Desktop\..\.\Tool.lnk)", '\\', R"(C:\Users\ana)", "~"},
      {R"(C:\Users\anabel\Tool.lnk)", '\\', R"(C:\Users\ana)", R"(C:\Users\anabel)"},
      {R"(C:\users\ana\Tool.lnk)", '\\', R"(C:\Users\ana)", R"(C:\users\ana)"},
      {R"(C:\Tool.lnk)", '\\', R"(C:\Users\ana)", R"(C:\)"},
      {R"(\\server\share\Tool.lnk)", '\\', R"(C:\Users\ana)", R"(\\server\share\)"},
      {R"(\\server\share\apps\Tool.lnk)", '\\', R"(C:\Users\ana)", R"(\\server\share\apps)"},
      // cleaning turns every slash into a backslash, so the macOS folder rules never match
      {"/Applications/Tool.app", '\\', R"(C:\Users\ana)", R"(\Applications)"},
      {"C:/x/Setapp/Tool.app", '\\', R"(C:\Users\ana)", R"(C:\x\Setapp)"},
      {R"(C:\Users\ana\Desktop\Tool.lnk)", '\\', "", R"(C:\Users\ana\Desktop)"},
      {"", '\\', R"(C:\Users\ana)", ""},
      // slash rules, home /home/ana
      {"/Applications/Tool.app", '/', "/home/ana", "Applications"},
      {"/Applications/Utilities/Tool.app", '/', "/home/ana", "Applications"},
      {"/Users/x/Setapp/Tool.app", '/', "/home/ana", "Setapp"},
      {"/home/ana/Applications/Tool.app", '/', "/home/ana", "~/Applications"},
      {"/home/ana/Applications/Games/Tool.app", '/', "/home/ana", "~/Applications"},
      {"/home/ana/.local/share/applications/tool.desktop", '/', "/home/ana",
       "~/.local/share/applications"},
      {"/home/ana/tool.desktop", '/', "/home/ana", "~"},
      {"/home/ana//bin/../tool.desktop", '/', "/home/ana", "~"},
      {"/home/anabel/tool.desktop", '/', "/home/ana", "/home/anabel"},
      {"/usr/share/applications/tool.desktop", '/', "/home/ana", "/usr/share/applications"},
      {"/home/ana/tool.desktop", '/', "", "/home/ana"},
      {"/tool.desktop", '/', "/home/ana", "/"},
      {"tool.desktop", '/', "/home/ana", "."},
      {"", '/', "/home/ana", ""},
      {"a/..", '/', "/home/ana", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(locationLabel(c.path, c.sep, c.home), c.want)
        << c.path << " sep " << c.sep << " home " << c.home;
  }
}

// A real launcher with only this module registered, on a manual clock so nothing is timed.
struct harness {
  explicit harness(std::shared_ptr<Catalog> catalog) {
    ports::Host host = ports::Fake();
    host.Clock = std::make_shared<testing::ManualClock>();
    launcher = kernel::Launcher::New(host, panel, sink);
    Register(*launcher, std::move(catalog));
  }

  // Shows the panel, types query, and presses Enter once rowID is selected; returns the number
  // of views before Enter.
  std::size_t enterOn(const std::string& query, const std::string& rowID) {
    launcher->Show();
    launcher->Input(query);
    sink->WaitFor([&](const kernel::View& v) { return !v.Searching && v.SelectedID == rowID; });
    const std::size_t before = sink->Count();
    launcher->Key({kernel::KeyEnter});
    return before;
  }

  std::shared_ptr<testing::FakePanel> panel = std::make_shared<testing::FakePanel>();
  std::shared_ptr<testing::RecordingSink> sink = std::make_shared<testing::RecordingSink>();
  std::unique_ptr<kernel::Launcher> launcher;
};

TEST(Apps, EnterLaunchesOrActivatesAndHidesOnSuccess) {
  struct Case {
    bool running;
    std::string call;
  } cases[] = {{false, "launch /opt/Tool.app"}, {true, "activate /opt/Tool.app"}};
  for (const auto& c : cases) {
    std::vector<Entry> list = {entry("Tool", "com.example.tool")};
    auto cat = c.running ? std::make_shared<fakeCatalog>(std::vector<Entry>{}, list)
                         : std::make_shared<fakeCatalog>(list);
    harness h(cat);
    ASSERT_TRUE(h.launcher->Start(kernel::Context()));
    const std::size_t from = h.enterOn("tool", "app:/opt/Tool.app");
    // Typing after Enter is handled after the command's hide, so its view marks that point.
    h.launcher->Input("marker");
    h.sink->WaitFor([](const kernel::View& v) { return v.Query == "marker"; }, from);
    EXPECT_EQ(cat->Calls(), std::vector<std::string>{c.call});
    EXPECT_FALSE(h.panel->Visible());
    EXPECT_EQ(h.panel->Hides(), 1);
  }
}

TEST(Apps, FailingLaunchLeavesThePanelVisible) {
  auto cat = std::make_shared<fakeCatalog>(std::vector<Entry>{entry("Tool")});
  cat->callResult = Fail("exec: no such program");
  harness h(cat);
  ASSERT_TRUE(h.launcher->Start(kernel::Context()));
  h.enterOn("tool", "app:/opt/Tool.app");
  // Down on the only row changes nothing but emits: once it shows, Enter was handled.
  const std::size_t from = h.sink->Count();
  h.launcher->Key({kernel::KeyDown});
  ASSERT_TRUE(h.sink->WaitForCount(from + 1));
  EXPECT_EQ(cat->Calls(), std::vector<std::string>{"launch /opt/Tool.app"});
  EXPECT_TRUE(h.panel->Visible());
  EXPECT_EQ(h.panel->Hides(), 0);
  EXPECT_EQ(h.sink->Last().Query, "tool");
}

TEST(Apps, RegisterWarmsTheCatalogAtStart) {
  auto cat = std::make_shared<fakeCatalog>(std::vector<Entry>{});
  {
    harness h(cat);
    EXPECT_EQ(cat->warms, 0);
    ASSERT_TRUE(h.launcher->Start(kernel::Context()));
    EXPECT_EQ(cat->warms, 1);
    EXPECT_FALSE(cat->warmedWithDone);
  }

  auto failing = std::make_shared<fakeCatalog>(std::vector<Entry>{});
  failing->warmResult = Fail("catalog unreadable");
  harness h(failing);
  Status st = h.launcher->Start(kernel::Context());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "catalog unreadable");

  // Without a catalog there is nothing to warm and the provider answers nothing.
  harness none(nullptr);
  ASSERT_TRUE(none.launcher->Start(kernel::Context()));
  none.launcher->Input("calc");
  auto v = none.sink->WaitFor([](const kernel::View& v) { return !v.Searching; });
  EXPECT_TRUE(v.Rows.empty());
}

}  // namespace
}  // namespace qev::contrib::apps
