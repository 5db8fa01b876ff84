#include "kernel/launcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "tests/support/launcher_fixture.h"

namespace qev::kernel {
namespace {

using namespace std::chrono_literals;
using testing::FnCommand;
using testing::LauncherFixture;
using testing::Rows;

class LauncherTest : public LauncherFixture {};

TEST_F(LauncherTest, KeysOutsideTheTableChangeNothing) {
  AddRows("qev.apps.search", 50, Rows({"a", "b"}));
  StartLauncher();
  Type("x");
  std::size_t from = sink->Count();
  for (int code : {int(KeyTab), 5, -1, 99}) launcher->Key({code});
  EXPECT_TRUE(ViewsBefore(from).empty());
}

TEST_F(LauncherTest, SelectionMovesAndClamps) {
  AddRows("qev.apps.search", 50, Rows({"a", "b", "c"}));
  StartLauncher();
  struct Case {
    std::vector<int> keys;
    std::vector<std::string> selections;  // one emitted view per key
  } cases[] = {
      {{KeyDown}, {"b"}},
      {{KeyUp}, {"a"}},  // already at the top: stays, still emits
      {{KeyDown, KeyDown, KeyDown}, {"b", "c", "c"}},
      {{KeyDown, KeyDown, KeyUp}, {"b", "c", "b"}},
  };
  for (const auto& c : cases) {
    launcher->Show();  // a reset clears the selection
    View fresh = Type("x");
    ASSERT_EQ(fresh.SelectedID, "a");
    std::size_t from = sink->Count();
    for (int k : c.keys) launcher->Key({k});
    auto views = ViewsBefore(from);
    ASSERT_EQ(views.size(), c.selections.size());
    for (std::size_t i = 0; i < views.size(); ++i) {
      EXPECT_EQ(views[i].SelectedID, c.selections[i]);
      EXPECT_EQ(views[i].Generation, fresh.Generation);  // moves never start a search
    }
  }
}

TEST_F(LauncherTest, MovesWithoutRowsEmitNothing) {
  StartLauncher();
  std::size_t from = sink->Count();
  launcher->Key({KeyDown});
  launcher->Key({KeyUp});
  EXPECT_TRUE(ViewsBefore(from).empty());
}

TEST_F(LauncherTest, EnterRunsTheSelectedRowsCommand) {
  auto copy = std::make_shared<FnCommand>("qev.test.copy");
  AddRows(
      "qev.apps.search", 50,
      {Result{.ID = "a",
              .Title = "xa",
              .Default = {.ID = "qev.test.copy", .Arg = StringArg("A")},
              .Relevance = 1},
       Result{.ID = "b",
              .Title = "xb",
              .Default = {.ID = "qev.test.copy", .Arg = StringArg("B")},
              .Relevance = 1},
       Result{.ID = "c", .Title = "xc", .Default = {.ID = "qev.test.unknown"}, .Relevance = 1}});
  launcher->AddCommand(copy);
  StartLauncher();
  Type("x");
  launcher->Key({KeyDown});
  launcher->Key({KeyEnter});
  Flush();
  auto args = copy->Args();
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(args[0].String(), "B");

  EXPECT_EQ(Type("x").SelectedID, "b");  // the selection survives a new search
  std::size_t from = sink->Count();
  launcher->Key({KeyDown});
  launcher->Key({KeyEnter});                // no command registered under that id: nothing happens
  EXPECT_EQ(ViewsBefore(from).size(), 1u);  // only the move emitted
  EXPECT_EQ(copy->Args().size(), 1u);
}

// Typing follows the best row; a row the user moved to keeps the selection while it stays.
TEST_F(LauncherTest, TheSelectionFollowsTheTextUntilTheUserMovesIt) {
  launcher->AddProvider(std::make_shared<qev::testing::FnProvider>(
      "qev.apps.search", 50, [](const Context&, const Query& q) {
        std::vector<Result> rows;
        if (q.Raw != "p") {
          rows.push_back(
              Result{.ID = "settings", .Title = "s", .Relevance = q.Raw.size() > 2 ? 900 : 100});
        }
        if (!q.Raw.starts_with("settings")) {
          rows.push_back(Result{.ID = "print", .Title = "p", .Relevance = 500});
        }
        return rows;
      }));
  StartLauncher();
  struct Step {
    std::string typed;
    int moves;  // Down presses after the search
    std::string selected;
  } steps[] = {
      {"s", 0, "print"},       // the better row
      {"set", 0, "settings"},  // still there, yet not chosen: the new best row
      {"se", 1, "settings"},   // Down from print (best again) to settings
      {"set", 0, "settings"},  // chosen: it stays while it is there
      {"s", 0, "settings"},    // even below the best row
      {"settings", 0, "settings"},
      {"p", 0, "print"},  // gone: the best row again, and no longer chosen
      {"set", 0, "settings"},
  };
  for (const auto& st : steps) {
    SCOPED_TRACE(st.typed);
    View v = Type(st.typed);
    const std::size_t from = sink->Count();
    for (int i = 0; i < st.moves; ++i) launcher->Key({KeyDown});
    if (st.moves > 0) {
      ASSERT_TRUE(sink->WaitForCount(from + st.moves));  // each move emits one view
      v = sink->Last();
    }
    EXPECT_EQ(v.SelectedID, st.selected);
  }
}

TEST_F(LauncherTest, LaterCommandReplacesEarlier) {
  auto first = std::make_shared<FnCommand>("qev.test.run");
  auto second = std::make_shared<FnCommand>("qev.test.run");
  AddRows("qev.apps.search", 50,
          {Result{.ID = "a", .Title = "x", .Default = {.ID = "qev.test.run"}}});
  launcher->AddCommand(first);
  launcher->AddCommand(second);
  StartLauncher();
  Type("x");
  launcher->Key({KeyEnter});
  ViewsBefore(sink->Count());
  EXPECT_EQ(first->Args().size(), 0u);
  EXPECT_EQ(second->Args().size(), 1u);
}

TEST_F(LauncherTest, AFunctionCommandRunsItsFunctionWithTheRowsArgument) {
  launcher->AddCommand(NewCommand({.ID = "qev.test.say", .Title = "Say"}, [](Exec& e) {
    e.Toast("said " + e.Arg.String());
    return Ok();
  }));
  launcher->AddCommand(NewCommand({.ID = "qev.test.noop", .Title = "No Action"}));
  AddRows("qev.apps.search", 50,
          {Result{.ID = "a",
                  .Title = "xa",
                  .Default = {.ID = "qev.test.say", .Arg = StringArg("A")},
                  .Relevance = 1},
           Result{.ID = "b", .Title = "xb", .Default = {.ID = "qev.test.noop"}, .Relevance = 1}});
  StartLauncher();
  Type("x");
  launcher->Key({KeyEnter});
  sink->WaitFor([](const View& v) { return v.Toast && v.Toast->Text == "said A"; });

  // Without a function the command does nothing: only the move emits.
  std::size_t from = sink->Count();
  launcher->Key({KeyDown});
  launcher->Key({KeyEnter});
  auto views = ViewsBefore(from);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].SelectedID, "b");
}

TEST_F(LauncherTest, EnteringAndLeavingAMode) {
  // The owner has a rank that is asked at once, so no timer is involved here.
  auto mode = std::make_shared<Mode>(Mode{
      .ID = "qev.quicklinks", .Placeholder = "Search links", .OwnerProviderID = "qev.quicklinks"});
  auto run = std::make_shared<FnCommand>("qev.test.run");
  AddRows(
      "qev.apps.search", 50,
      {Result{
          .ID = "entry", .Title = "xclip", .Default = {.ID = "qev.test.run"}, .EntersMode = mode}});
  auto owner = AddRows("qev.quicklinks", 35, Rows({"h1", "h2"}));
  launcher->AddCommand(run);
  StartLauncher();
  Type("x");

  std::size_t from = sink->Count();
  launcher->Key({KeyEnter});
  View inMode = sink->WaitFor([](const View& v) { return v.Mode && !v.Searching; }, from);
  EXPECT_TRUE(run->Args().empty());  // entering a mode runs nothing
  EXPECT_EQ(inMode.Query, "");
  EXPECT_EQ(inMode.Placeholder, "Search links");
  EXPECT_EQ(inMode.Rows.size(), 2u);  // only the owner answers, nothing is pruned in a mode
  EXPECT_EQ(owner->LastQuery().Mode, mode);
  EXPECT_TRUE(launcher->InMode());

  from = sink->Count();
  launcher->Key({KeyEscape});
  View out = sink->WaitFor([](const View& v) { return !v.Searching; }, from);
  EXPECT_EQ(out.Mode, nullptr);
  EXPECT_EQ(out.Query, "");
  EXPECT_EQ(out.Placeholder, "");
  EXPECT_GT(out.Generation, inMode.Generation);
  EXPECT_FALSE(launcher->InMode());
  EXPECT_EQ(panel->Hides(), 0);
}

TEST_F(LauncherTest, EscapeAtTopLevelResetsAndHides) {
  AddRows("qev.apps.search", 50, Rows({"a"}));
  StartLauncher();
  launcher->Show();
  View typed = Type("x");
  std::size_t from = sink->Count();
  launcher->Key({KeyEscape});
  View reset = sink->WaitFor([](const View&) { return true; }, from);
  Flush();
  EXPECT_EQ(reset.Generation, typed.Generation + 1);
  EXPECT_EQ(reset.Query, "");
  EXPECT_TRUE(reset.Rows.empty());
  EXPECT_FALSE(panel->Visible());
}

TEST_F(LauncherTest, ToggleShowsThenHides) {
  StartLauncher();
  launcher->Toggle();
  sink->WaitForCount(1);
  ViewsBefore(0);
  EXPECT_TRUE(panel->Visible());
  launcher->Toggle();
  ViewsBefore(sink->Count());
  EXPECT_FALSE(panel->Visible());
  EXPECT_EQ(panel->Shows(), 1);
  EXPECT_EQ(panel->Hides(), 1);
}

TEST_F(LauncherTest, ToastStaysUntilReset) {
  auto toaster = std::make_shared<FnCommand>("qev.test.toast", [](Exec& e) {
    e.Toast("Copied");
    return Ok();
  });
  AddRows("qev.apps.search", 50,
          {Result{.ID = "a", .Title = "x", .Default = {.ID = "qev.test.toast"}}});
  launcher->AddCommand(toaster);
  StartLauncher();
  Type("x");
  launcher->Key({KeyEnter});
  sink->WaitFor([](const View& v) { return v.Toast && v.Toast->Text == "Copied"; });
  View after = Type("xa");
  ASSERT_TRUE(after.Toast);
  EXPECT_EQ(after.Toast->Text, "Copied");
  std::size_t from = sink->Count();
  launcher->Show();
  EXPECT_FALSE(sink->WaitFor([](const View&) { return true; }, from).Toast);
}

TEST_F(LauncherTest, CommandsPostingMoreThanTheQueueHoldsDoNotBlockTheLoop) {
  auto chatty = std::make_shared<FnCommand>("qev.test.chatty", [](Exec& e) {
    for (int i = 0; i < 3 * int(Launcher::queueCapacity); ++i) e.Toast(std::to_string(i));
    e.Refresh();
    e.Hide();
    return Ok();
  });
  AddRows("qev.apps.search", 50,
          {Result{.ID = "a", .Title = "x", .Default = {.ID = "qev.test.chatty"}}});
  launcher->AddCommand(chatty);
  StartLauncher();
  launcher->Show();
  Type("x");
  launcher->Key({KeyEnter});
  // The hide comes after every toast and the refresh, once the command has returned.
  std::size_t last = 3 * Launcher::queueCapacity - 1;
  sink->WaitFor([&](const View& v) { return v.Toast && v.Toast->Text == std::to_string(last); });
  sink->WaitFor([](const View& v) { return !v.Toast && v.Query.empty(); });
  Flush();
  EXPECT_FALSE(panel->Visible());
}

TEST_F(LauncherTest, RunActionFollowsTheActionAndItsRow) {
  auto run = std::make_shared<FnCommand>("qev.test.run");
  auto hide = std::make_shared<FnCommand>("qev.test.hide", [](Exec& e) {
    e.Hide();
    return Ok();
  });
  auto fail = std::make_shared<FnCommand>("qev.test.fail", [](Exec& e) {
    e.ErrorToast("Could not");
    return Fail("refused");
  });
  for (const auto& c : {run, hide, fail}) launcher->AddCommand(c);
  auto on = [](const char* command, const char* arg) {
    return Invocation{.ID = command, .Arg = StringArg(arg)};
  };
  AddRows(
      "qev.apps.search", 50,
      {Result{.ID = "a",
              .Title = "xa",
              .Default = on("qev.test.run", "a.default"),
              .Actions = {{.ID = "copy",
                           .Invocation = on("qev.test.run", "a.copy"),
                           .KeepOpen = true,
                           .Toast = "Copied"},
                          {.ID = "open", .Invocation = on("qev.test.run", "a.open")},
                          {.ID = "join", .Invocation = on("qev.test.hide", "a.join")},
                          {.ID = "pin",
                           .Invocation = on("qev.test.fail", "a.pin"),
                           .KeepOpen = true,
                           .Toast = "Pinned"},
                          {.ID = "lost", .Invocation = on("qev.test.unknown", "")},
                          {.ID = "edit",
                           .Invocation = on("qev.test.run", "a.edit"),
                           .KeepOpen = true,
                           .Form = {{.Key = "name", .Value = "Old"}, {.Key = "body"}}}},
              .Relevance = 1},
       Result{
           .ID = "s",
           .Title = "xs",
           .Actions = {{.ID = "done", .Invocation = on("qev.test.run", "s.done"), .Toast = "Done"}},
           .StaysInMode = true,
           .Relevance = 1}});
  StartLauncher();

  struct Case {
    std::string row, action;
    std::string ran;  // the argument of the command that ran, "" for none
    bool visible;
    int hides;
    std::optional<Toast> toast;
    std::optional<std::map<std::string, std::string>> fields = std::nullopt;  // as sent
    std::map<std::string, std::string> filled = {};  // as the command reads them
  } cases[] = {
      {"a", "copy", "a.copy", true, 0, Toast{.Text = "Copied"}},
      {"a", "open", "a.open", false, 1, std::nullopt},
      {"a", "join", "a.join", false, 1, std::nullopt},  // the command's own hide is the only one
      {"a", "pin", "a.pin", true, 0, Toast{.Text = "Could not", .Kind = ToastError}},
      {"s", "done", "s.done", true, 0, Toast{.Text = "Done"}},  // its row stays
      {"a", "", "a.default", true, 0, std::nullopt},            // the primary action, as Enter
      {"a", "lost", "", true, 0, std::nullopt},
      {"a", "done", "", true, 0, std::nullopt},  // another row's action
      {"gone", "copy", "", true, 0, std::nullopt},
      {"s", "", "s.done", true, 0, Toast{.Text = "Done"}},  // no command of its own: its action
      // A form runs only filled in; an undeclared field is dropped, a missing one keeps its value.
      {"a", "edit", "", true, 0, std::nullopt},
      {"a",
       "edit",
       "a.edit",
       true,
       0,
       std::nullopt,
       {{{"body", "Hi"}, {"rm -rf", "x"}}},
       {{"name", "Old"}, {"body", "Hi"}}},
      {"a", "copy", "a.copy", true, 0, Toast{.Text = "Copied"}, {{{"name", "x"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row + "/" + c.action);
    launcher->Show();
    View typed = Type("x");
    ASSERT_EQ(typed.SelectedID, "a");
    const std::size_t ranBefore = run->Args().size() + hide->Args().size() + fail->Args().size();
    const int hidesBefore = panel->Hides();
    std::size_t from = sink->Count();
    launcher->RunAction(c.row, c.action, c.fields);
    auto views = ViewsBefore(from);
    std::vector<Arg> args;
    for (const auto& cmd : {run, hide, fail}) {
      auto all = cmd->Args();
      args.insert(args.end(), all.begin(), all.end());
    }
    if (c.ran.empty()) {
      EXPECT_EQ(args.size(), ranBefore);
    } else {
      ASSERT_EQ(args.size(), ranBefore + 1);
      const Arg want = c.filled.empty() ? StringArg(c.ran) : WithFields(StringArg(c.ran), c.filled);
      EXPECT_TRUE(std::ranges::find(args, want) != args.end());
    }
    EXPECT_EQ(panel->Visible(), c.visible);
    EXPECT_EQ(panel->Hides() - hidesBefore, c.hides);
    EXPECT_EQ(views.empty() ? std::optional<Toast>() : views.back().Toast, c.toast);
  }
}

class NonActivatingLauncherTest : public LauncherFixture {
 protected:
  NonActivatingLauncherTest() : LauncherFixture(true) {}
};

TEST_F(LauncherTest, ShowCapturesTheFrontApplication) {
  StartLauncher();
  launcher->Show();
  ViewsBefore(0);
  EXPECT_EQ(frontmost->Counts().Captures, 1);
}

TEST_F(NonActivatingLauncherTest, ShowDoesNotCapture) {
  StartLauncher();
  launcher->Show();
  ViewsBefore(0);
  EXPECT_EQ(frontmost->Counts().Captures, 0);
  EXPECT_TRUE(panel->Visible());
}

TEST_F(LauncherTest, PasteHidesAtOnceAndWritesAfter80ms) {
  auto paste = std::make_shared<FnCommand>("qev.test.paste", [](Exec& e) {
    e.PasteToFrontmost(ports::Paste{.Text = e.Arg.String()});
    return Ok();
  });
  AddRows("qev.apps.search", 50,
          {Result{.ID = "a",
                  .Title = "x",
                  .Default = {.ID = "qev.test.paste", .Arg = StringArg("hello")}}});
  launcher->AddCommand(paste);
  StartLauncher();
  launcher->Show();
  Type("x");
  std::size_t pending = clock->Pending();
  launcher->Key({KeyEnter});
  ASSERT_TRUE(clock->WaitForTimers(pending + 1));
  EXPECT_FALSE(panel->Visible());
  EXPECT_EQ(clipboard->Writes(), 0);
  clock->Advance(79ms);
  EXPECT_EQ(clipboard->Writes(), 0);
  clock->Advance(1ms);
  launcher.reset();  // joins the paste task, which already has its timer
  EXPECT_EQ(clipboard->Read()->Text, "hello");
  EXPECT_EQ(frontmost->Counts(),
            (ports::FrontmostCounts{.Captures = 1, .Restores = 1, .Pastes = 1}));
}

class FailingClipboard final : public ports::Clipboard {
 public:
  Expected<ports::Paste> Read() override { return Fail("unreadable"); }
  Status Write(const ports::Paste&) override { return Fail("clipboard is busy"); }
};

TEST_F(LauncherTest, PasteToFrontmostReturnsTheWriteOutcome) {
  host.Clipboard = std::make_shared<FailingClipboard>();
  host.Clock = std::make_shared<ports::RealClock>();
  launcher = Launcher::New(host, panel, sink);
  StartLauncher();
  Status st = launcher->PasteToFrontmost(ports::Paste{.Text = "t"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "clipboard is busy");
  EXPECT_EQ(frontmost->Counts().Pastes, 1);  // the keystroke goes out even so

  host.Clipboard = nullptr;
  host.Frontmost = nullptr;
  launcher = Launcher::New(host, panel, sink);
  StartLauncher();
  EXPECT_TRUE(launcher->PasteToFrontmost(ports::Paste{.Text = "t"}));
}

// Searches and pastes agree on a host without a clock: both run on the system's.
TEST_F(LauncherTest, AHostWithoutAClockSearchesAndPastes) {
  host.Clock = nullptr;
  launcher = Launcher::New(host, panel, sink);
  AddRows("qev.apps.search", 50, Rows({"a"}));
  AddRows("qev.files", 50, Rows({"b"}));  // rank 9: held back at top level, then asked
  StartLauncher();
  View v = Type("x");
  ASSERT_EQ(v.Rows.size(), 2u);
  ASSERT_TRUE(launcher->PasteToFrontmost(ports::Paste{.Text = "t"}));
  EXPECT_EQ(clipboard->Read()->Text, "t");
  EXPECT_EQ(frontmost->Counts().Pastes, 1);
}

TEST_F(LauncherTest, DestroyingWithAPendingPasteDoesNotWrite) {
  auto paste = std::make_shared<FnCommand>("qev.test.paste", [](Exec& e) {
    e.PasteToFrontmost(ports::Paste{.Text = "late"});
    return Ok();
  });
  AddRows("qev.apps.search", 50,
          {Result{.ID = "a", .Title = "x", .Default = {.ID = "qev.test.paste"}}});
  launcher->AddCommand(paste);
  StartLauncher();
  Type("x");
  std::size_t pending = clock->Pending();
  launcher->Key({KeyEnter});
  ASSERT_TRUE(clock->WaitForTimers(pending + 1));
  launcher.reset();
  EXPECT_EQ(clipboard->Writes(), 0);
  EXPECT_EQ(frontmost->Counts().Pastes, 0);
}

}  // namespace
}  // namespace qev::kernel
