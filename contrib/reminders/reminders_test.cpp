#include "contrib/reminders/reminders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "contrib/reminders/test_zone.h"
#include "ports/fake.h"
#include "tests/support/launcher_fixture.h"

namespace qev::contrib::reminders {
namespace {

using namespace std::chrono_literals;
using testing::Local;
using testing::Show;
using testing::Wednesday;
using V = std::vector<std::string>;

// An in-memory store that records every call that changes it or asks for access.
class fakeSource final : public Source {
 public:
  explicit fakeSource(bool authorized, std::vector<Item> items = {})
      : authorized_(authorized), items_(std::move(items)) {}

  Status Add(const std::string& title, std::optional<Time> due) override {
    std::lock_guard lock(mu_);
    calls_.push_back("Add " + title + " @" + (due ? Show(*due) : "none"));
    if (!addFails) items_.push_back({.ID = "N" + std::to_string(items_.size()), .Title = title});
    return addFails ? Status(Fail(*addFails)) : Ok();
  }
  bool Authorized() override {
    std::lock_guard lock(mu_);
    return authorized_;
  }
  bool Complete(const std::string& id) override { return record("Complete " + id); }
  bool Delete(const std::string& id) override { return record("Delete " + id); }
  std::vector<Item> Incomplete(const kernel::Context& ctx) override {
    std::lock_guard lock(mu_);
    ++listed_;
    if (ctx.Done()) return {};
    return items_;
  }
  bool RequestAccess(const kernel::Context&) override {
    std::lock_guard lock(mu_);
    calls_.push_back("RequestAccess");
    authorized_ = grants;
    return grants;
  }
  bool SetDue(const std::string& id, std::optional<Time> due) override {
    return record("SetDue " + id + " @" + (due ? Show(*due) : "none"));
  }

  V Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  int Listed() {
    std::lock_guard lock(mu_);
    return listed_;
  }

  std::optional<std::string> addFails;  // why an add fails; set before use
  bool grants = false;

 private:
  bool record(std::string call) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
    return false;  // failures must not change what the commands do next
  }

  std::mutex mu_;
  bool authorized_;
  std::vector<Item> items_;
  V calls_;
  int listed_ = 0;
};

const std::vector<Item> someItems = {
    {.ID = "R1",
     .Title = "Buy milk and eggs",
     .Due = Local(2025, 3, 6, 17, 0),
     .CalendarTitle = "Home"},
    {.ID = "R2", .Title = "File taxes"},
    {.ID = "R3", .Title = "BUY MILK for Pat", .CalendarTitle = "Shared"},
    {.ID = "R4", .Title = "Pack for tomorrow", .Due = Local(2025, 3, 5, 8, 0)},
};

V ids(const std::vector<kernel::Result>& rows) {
  V out;
  for (const auto& r : rows) out.push_back(r.ID);
  return out;
}

std::vector<kernel::Result> search(provider& p, const std::string& raw, kernel::ModeRef mode) {
  return p.Search(kernel::Context(), kernel::Query{.Raw = raw, .Mode = std::move(mode)});
}

TEST(RemindersSearch, TopLevelRows) {
  const std::string add = "qev.reminders.add.";
  struct Case {
    std::string raw;
    V authorized;
    V refused;  // also with no source at all
  } cases[] = {
      {"", {}, {}},
      {"   ", {}, {}},
      {"t", {"qev.reminders.entry"}, {"qev.reminders.entry", "qev.reminders.requestAccess"}},
      {" REM ", {"qev.reminders.entry"}, {"qev.reminders.entry", "qev.reminders.requestAccess"}},
      {"todo", {"qev.reminders.entry"}, {"qev.reminders.entry", "qev.reminders.requestAccess"}},
      {"reminders list", {}, {}},
      {"todos", {}, {}},
      {"remind me to call mom tomorrow at 5pm", {add + "call mom"}, {add + "call mom"}},
      {"Remind me ...", {add}, {add}},
      {"reminder", {"qev.reminders.entry"}, {"qev.reminders.entry", "qev.reminders.requestAccess"}},
  };
  provider yes(std::make_shared<fakeSource>(true), Wednesday);
  provider no(std::make_shared<fakeSource>(false), Wednesday);
  provider absent(nullptr, Wednesday);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(ids(search(yes, c.raw, nullptr)), c.authorized);
    EXPECT_EQ(ids(search(no, c.raw, nullptr)), c.refused);
    EXPECT_EQ(ids(search(absent, c.raw, nullptr)), c.refused);
  }
}

TEST(RemindersSearch, EntryAndAccessRows) {
  provider p(nullptr, Wednesday);
  auto rows = search(p, "tasks", nullptr);
  ASSERT_EQ(rows.size(), 2u);
  const auto& entry = rows[0];
  EXPECT_EQ(entry.Title, "Reminders");
  EXPECT_EQ(entry.Subtitle, "Browse incomplete reminders");
  EXPECT_EQ(entry.Icon, (kernel::Icon{kernel::IconTile, "checklist", "orange"}));
  EXPECT_EQ(entry.Default, (kernel::Invocation{"qev.reminders.noop", {}}));
  EXPECT_EQ(entry.PrimaryActionTitle, "Enter Mode");
  ASSERT_EQ(entry.EntersMode, p.mode);
  EXPECT_EQ(p.mode->ID, "qev.reminders");
  EXPECT_EQ(p.mode->DisplayName, "Reminders");
  EXPECT_EQ(p.mode->Placeholder, "Filter incomplete reminders\u2026");
  EXPECT_EQ(p.mode->OwnerProviderID, "qev.reminders");
  EXPECT_EQ(p.mode->Icon, entry.Icon);

  const auto& access = rows[1];
  EXPECT_EQ(access.Title, "Reminders");
  EXPECT_EQ(access.Subtitle, "Grant Qev access to your reminders to surface them here");
  EXPECT_EQ(access.Icon, (kernel::Icon{kernel::IconTile, "lock.fill", "orange"}));
  EXPECT_EQ(access.Default, (kernel::Invocation{"qev.reminders.requestAccess", {}}));
  EXPECT_EQ(access.PrimaryActionTitle, "Grant Access");
  EXPECT_TRUE(access.StaysInMode);
  EXPECT_FALSE(access.EntersMode);
}

TEST(RemindersSearch, AddRowFromCommandWords) {
  provider p(std::make_shared<fakeSource>(true), Wednesday);
  auto rows = search(p, "  remind me to call mom tomorrow at 5pm ", nullptr);
  ASSERT_EQ(rows.size(), 1u);
  const auto& r = rows[0];
  EXPECT_EQ(r.ID, "qev.reminders.add.call mom");
  EXPECT_EQ(r.Title, "Add Reminder: call mom");
  EXPECT_EQ(r.Subtitle, "Due Mar 6, 2025, 5:00 PM");
  EXPECT_EQ(r.Icon, (kernel::Icon{kernel::IconTile, "plus.circle.fill", "orange"}));
  // 2025-03-06 17:00 EST is 22:00 UTC.
  EXPECT_EQ(r.Default,
            (kernel::Invocation{"qev.reminders.add",
                                kernel::StringArg(R"({"title":"call mom",)"
                                                  R"("due":1741298400,"stay":false})")}));
  EXPECT_EQ(r.PrimaryActionTitle, "Add Reminder");
  EXPECT_EQ(r.StableIdentity, "qev.reminders.add");
  EXPECT_FALSE(r.StaysInMode);
  EXPECT_EQ(r.Relevance, 900);

  struct Case {
    const char* raw;
    const char* title;
    const char* subtitle;
    const char* arg;
  } cases[] = {
      {"remind me to water plants", "Add Reminder: water plants",
       "No due date detected \u2014 Enter to create open-ended",
       R"({"title":"water plants","due":0,"stay":false})"},
      {"remind me ...", "Add Reminder", "Type the reminder text after `remind me to`",
       R"({"title":"","due":0,"stay":false})"},
      {"add reminder tomorrow", "Add Reminder", "Due Mar 6, 2025, 4:20 PM",
       R"({"title":"","due":1741296000,"stay":false})"},
      {"remind <b> & \"q\" at 12am", "Add Reminder: <b> & \"q", "Due Mar 5, 2025, 12:00 AM",
       R"({"title":"\u003cb\u003e \u0026 \"q","due":1741150800,"stay":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    auto got = search(p, c.raw, nullptr);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Title, c.title);
    EXPECT_EQ(got[0].Subtitle, c.subtitle);
    EXPECT_EQ(got[0].Default.Arg.String(), c.arg);
  }
}

TEST(RemindersSearch, ModeListsFiltersAndAdds) {
  auto source = std::make_shared<fakeSource>(true, someItems);
  provider p(source, Wednesday);
  struct Case {
    std::string raw;
    V rows;
  } cases[] = {
      {"",
       {"qev.reminders.row.R1", "qev.reminders.row.R2", "qev.reminders.row.R3",
        "qev.reminders.row.R4"}},
      {"  buy Milk ",
       {"qev.reminders.add.buy Milk", "qev.reminders.row.R1", "qev.reminders.row.R3"}},
      {"tomorrow", {"qev.reminders.row.R4"}},  // no title left: no add row
      {"taxes tomorrow at 9", {"qev.reminders.add.taxes"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(ids(search(p, c.raw, p.mode)), c.rows);
  }
  auto add = search(p, "buy milk", p.mode)[0];
  EXPECT_EQ(add.Subtitle, "No due date detected \u2014 Enter to create open-ended");
  EXPECT_TRUE(add.StaysInMode);
  EXPECT_EQ(add.Default.Arg.String(), R"({"title":"buy milk","due":0,"stay":true})");

  // A cancelled search reaches the source with its own context.
  auto [ctx, cancel] = kernel::Context().WithCancel();
  cancel();
  EXPECT_TRUE(p.Search(ctx, kernel::Query{.Raw = "", .Mode = p.mode}).empty());
}

TEST(RemindersSearch, WithoutAccessTheModeShowsOnlyTheAccessRow) {
  auto refused = std::make_shared<fakeSource>(false, someItems);
  provider withSource(refused, Wednesday);
  provider withoutSource(nullptr, Wednesday);
  for (const char* raw : {"", "buy milk", "remind me to x"}) {
    EXPECT_EQ(ids(search(withSource, raw, withSource.mode)), V{"qev.reminders.requestAccess"});
    EXPECT_EQ(ids(search(withoutSource, raw, withoutSource.mode)),
              V{"qev.reminders.requestAccess"});
  }
  EXPECT_EQ(refused->Listed(), 0);
}

TEST(RemindersRow, SubtitleJoinsDueAndList) {
  struct Case {
    Item item;
    const char* subtitle;
  } cases[] = {
      {{.ID = "A", .Title = "a"}, ""},
      {{.ID = "A", .Title = "a", .CalendarTitle = "Home"}, "Home"},
      {{.ID = "A", .Title = "a", .Due = Local(2025, 12, 31, 0, 5)}, "Due Dec 31, 2025, 12:05 AM"},
      {{.ID = "A", .Title = "a", .Due = Local(2025, 3, 6, 17, 0), .CalendarTitle = "Home"},
       "Due Mar 6, 2025, 5:00 PM \u00B7 Home"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rowResult(c.item, Wednesday(), "Tasks").Subtitle, c.subtitle);
}

TEST(RemindersRow, FieldsAndActions) {
  const Item item{.ID = "R1", .Title = "Buy milk"};
  auto r = rowResult(item, Wednesday(), "Tasks");
  EXPECT_EQ(r.ID, "qev.reminders.row.R1");
  EXPECT_EQ(r.StableIdentity, r.ID);
  EXPECT_EQ(r.Title, "Buy milk");
  EXPECT_EQ(r.Icon, (kernel::Icon{kernel::IconTile, "circle", "orange"}));
  const kernel::Invocation complete{"qev.reminders.complete", kernel::StringArg("R1")};
  EXPECT_EQ(r.Default, complete);
  EXPECT_EQ(r.PrimaryActionTitle, "Mark Complete");
  EXPECT_TRUE(r.StaysInMode);
  EXPECT_FALSE(r.Relevance);

  auto due = [](const char* payload) {
    return kernel::Invocation{"qev.reminders.setDueDate", kernel::StringArg(payload)};
  };
  // Wednesday 16:20:45.250 EST: today is past nine, so "Due Today" keeps the build time's
  // second; next week is already on daylight time.
  const std::vector<kernel::Action> want = {
      {"qev.reminders.action.complete", "Mark Complete", "checkmark.circle", complete, false, ""},
      {"qev.reminders.action.dueTomorrow", "Due Tomorrow", "calendar.badge.clock",
       due(R"({"id":"R1","due":1741269600,"set":true})"), false, ""},
      {"qev.reminders.action.dueToday", "Due Today", "calendar",
       due(R"({"id":"R1","due":1741209645,"set":true})"), false, ""},
      {"qev.reminders.action.copyTitle",
       "Copy Title",
       "doc.on.doc",
       {"qev.reminders.copyTitle", kernel::StringArg("Buy milk")},
       true,
       ""},
      {"qev.reminders.action.delete",
       "Delete Reminder",
       "trash",
       {"qev.reminders.delete", kernel::StringArg("R1")},
       false,
       ""},
      {"qev.reminders.action.dueNextWeek", "Due Next Week", "calendar.badge.plus",
       due(R"({"id":"R1","due":1741784400,"set":true})"), false, ""},
      {"qev.reminders.action.clearDueDate", "Clear Due Date", "calendar.badge.minus",
       due(R"({"id":"R1","due":0,"set":false})"), false, ""},
      {"qev.reminders.action.openApp",
       "Open Tasks",
       "checklist",
       {"qev.reminders.openApp", {}},
       false,
       ""},
  };
  EXPECT_EQ(r.Actions, want);
}

TEST(RemindersRow, DueTodayBeforeAndAfterNine) {
  struct Case {
    Time built;
    const char* today;
    const char* tomorrow;
    const char* nextWeek;
  } cases[] = {
      {Local(2025, 3, 5, 8, 15), "2025-03-05 09:00:00 -0500", "2025-03-06 09:00:00 -0500",
       "2025-03-12 09:00:00 -0400"},
      {Local(2025, 3, 5, 10, 30), "2025-03-05 10:30:00 -0500", "2025-03-06 09:00:00 -0500",
       "2025-03-12 09:00:00 -0400"},
      {Local(2025, 3, 5, 9, 0), "2025-03-05 09:00:00 -0500", "2025-03-06 09:00:00 -0500",
       "2025-03-12 09:00:00 -0400"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.built));
    EXPECT_EQ(Show(localDue(c.built, 0)), c.today);
    EXPECT_EQ(Show(localDue(c.built, 1)), c.tomorrow);
    EXPECT_EQ(Show(localDue(c.built, 7)), c.nextWeek);
  }
  const Time late = Wednesday();
  EXPECT_EQ(localDue(late, 0), late);  // fractions and all
}

TEST(RemindersPayload, DecodesKeysInAnyOrderAndRejectsOtherShapes) {
  EXPECT_EQ(decodeAdd(R"({"stay":true,"due":-5,"title":"x","extra":[1]})"),
            (addPayload{"x", -5, true}));
  EXPECT_EQ(decodeAdd(encodeAdd({"a\"b", 1741298400, false})),
            (addPayload{"a\"b", 1741298400, false}));
  EXPECT_EQ(decodeDue(R"({"set":false,"id":"R1","due":0})"), (duePayload{"R1", 0, false}));
  for (const char* bad :
       {"", "{", "[]", "null", "\"x\"", R"({"title":1})", R"({"due":"5"})", R"({"due":1.5})",
        R"({"stay":"yes"})", R"({"due":18446744073709551615})"}) {
    EXPECT_FALSE(decodeAdd(bad)) << bad;
  }
  for (const char* bad : {"{", R"({"id":5})", R"({"set":1})", R"({"due":null})"}) {
    EXPECT_FALSE(decodeDue(bad)) << bad;
  }
}

// ---- commands through the launcher ----

class RemindersLauncher : public qev::testing::LauncherFixture {
 protected:
  void Begin(std::shared_ptr<Source> src, std::shared_ptr<ports::Desktop> desktop = nullptr) {
    Register(*launcher, std::move(src), clipboard, std::move(desktop), wednesday);
    StartLauncher();
    launcher->Show();
  }

  // Types text at top level and lets the held-back reminders provider answer.
  kernel::View TypeHeld(const std::string& text) {
    std::size_t pending = clock->Pending();
    std::size_t from = sink->Count();
    launcher->Input(text);
    EXPECT_TRUE(clock->WaitForTimers(pending + 2));  // spinner and the provider's hold
    clock->Advance(100ms);
    return sink->WaitFor([&](const kernel::View& v) { return v.Query == text && !v.Searching; },
                         from);
  }

  // Enter, then the final view of the search it started (a refresh or entering the mode).
  kernel::View EnterAndWait() {
    std::size_t from = sink->Count();
    launcher->Key({kernel::KeyEnter});
    return sink->WaitFor([](const kernel::View& v) { return !v.Searching && v.Mode; }, from);
  }

  std::shared_ptr<qev::testing::ManualClock> wednesday =
      std::make_shared<qev::testing::ManualClock>(Wednesday());
};

std::vector<std::string> rowIDs(const kernel::View& v) {
  V out;
  for (const auto& r : v.Rows) out.push_back(r.ID);
  return out;
}

TEST_F(RemindersLauncher, AddingFromTheTopLevelHidesThePanelUnlessAddFails) {
  // The store's reason is the toast; one it did not give still says the list was not reached.
  struct Case {
    std::optional<std::string> fails;
    std::string toast;
  };
  const std::vector<Case> cases = {
      {std::nullopt, ""},
      {"No task list to add to", "No task list to add to"},
      {"The task list is not reachable", "The task list is not reachable"},
      {"", "The task list is not reachable"},
  };
  for (const auto& c : cases) {
    const bool works = !c.fails;
    const std::string toast = c.toast;
    SCOPED_TRACE(toast);
    launcher = kernel::Launcher::New(host, panel, sink);
    auto source = std::make_shared<fakeSource>(true);
    source->addFails = c.fails;
    Begin(source);
    auto view = TypeHeld("remind me to call mom tomorrow at 5pm");
    ASSERT_FALSE(view.Rows.empty());
    EXPECT_EQ(view.SelectedID, "qev.reminders.add.call mom");
    const std::size_t from = sink->Count();
    launcher->Key({kernel::KeyEnter});
    Flush();
    EXPECT_EQ(source->Calls(), V{"Add call mom @2025-03-06 17:00:00 -0500"});
    EXPECT_EQ(panel->Visible(), !works);
    // A reminder that was not added is never silent.
    if (!works) {
      sink->WaitFor(
          [&](const kernel::View& v) {
            return v.Toast == kernel::Toast{.Text = toast, .Kind = kernel::ToastError};
          },
          from);
    }
  }
}

TEST_F(RemindersLauncher, ModeAsksForAccessThenListsAddsAndStays) {
  auto source = std::make_shared<fakeSource>(false, someItems);
  source->grants = true;
  Begin(source);
  auto top = TypeHeld("rem");
  EXPECT_EQ(rowIDs(top), (V{"qev.reminders.entry", "qev.reminders.requestAccess"}));
  auto mode = EnterAndWait();
  EXPECT_EQ(rowIDs(mode), V{"qev.reminders.requestAccess"});

  auto listed = EnterAndWait();  // asks for access, then refreshes
  EXPECT_EQ(source->Calls(), V{"RequestAccess"});
  EXPECT_EQ(listed.Rows.size(), someItems.size());

  auto typed = Type("buy milk");
  EXPECT_EQ(rowIDs(typed),
            (V{"qev.reminders.add.buy milk", "qev.reminders.row.R1", "qev.reminders.row.R3"}));
  // The selection stays on the row chosen before; move it to the add row.
  auto ids = rowIDs(typed);
  auto at = [&](const std::string& id) { return std::find(ids.begin(), ids.end(), id); };
  for (auto steps = at(typed.SelectedID) - at("qev.reminders.add.buy milk"); steps > 0; --steps) {
    launcher->Key({kernel::KeyUp});
  }
  std::size_t from = sink->Count();
  launcher->Key({kernel::KeyEnter});
  auto after =
      sink->WaitFor([](const kernel::View& v) { return !v.Searching && v.Rows.size() == 4; }, from);
  EXPECT_EQ(source->Calls(), (V{"RequestAccess", "Add buy milk @none"}));
  // The refresh shows the store's new state.
  EXPECT_TRUE(std::any_of(after.Rows.begin(), after.Rows.end(),
                          [](const kernel::Row& r) { return r.Title == "buy milk"; }));
  EXPECT_TRUE(after.Mode);
  EXPECT_TRUE(panel->Visible());
}

TEST_F(RemindersLauncher, RowCommands) {
  // The page runs actions; rows invoking them stand in for it here.
  const auto row = rowResult({.ID = "R1", .Title = "Buy milk"}, Wednesday(), "Tasks");
  auto action = [&](const std::string& verb) {
    for (const auto& a : row.Actions) {
      if (a.ID == "qev.reminders.action." + verb) return a.Invocation;
    }
    ADD_FAILURE() << verb;
    return kernel::Invocation{};
  };
  using Opens = std::vector<ports::DesktopCall>;
  const Opens tasksApp{{"OpenDefaultApp", {"Tasks"}}};
  struct Case {
    std::string name;
    kernel::Invocation inv;
    V calls;
    bool visible;
    Opens opens;
  } cases[] = {
      {"complete", action("complete"), {"Complete R1"}, true, {}},
      {"delete", action("delete"), {"Delete R1"}, true, {}},
      {"due today", action("dueToday"), {"SetDue R1 @2025-03-05 16:20:45 -0500"}, true, {}},
      {"clear due", action("clearDueDate"), {"SetDue R1 @none"}, true, {}},
      {"bad payload", {"qev.reminders.setDueDate", kernel::StringArg("{\"id\":")}, {}, true, {}},
      {"bad add", {"qev.reminders.add", kernel::StringArg("[]")}, {}, true, {}},
      {"copy", action("copyTitle"), {}, true, {}},
      {"open", action("openApp"), {}, false, tasksApp},
      {"open fails", action("openApp"), {}, false, tasksApp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    launcher = kernel::Launcher::New(host, panel, sink);
    AddRows("qev.apps.search", 50, {kernel::Result{.ID = "x", .Title = "x", .Default = c.inv}});
    auto source = std::make_shared<fakeSource>(true);
    auto desktop = std::make_shared<ports::RecordingDesktop>();
    if (c.name == "open fails") desktop->FailWith("OpenDefaultApp", "no tasks application");
    Begin(source, desktop);
    TypeHeld("x");
    launcher->Key({kernel::KeyEnter});
    Flush();
    EXPECT_EQ(source->Calls(), c.calls);
    EXPECT_EQ(panel->Visible(), c.visible);
    EXPECT_EQ(desktop->Calls(), c.opens);
    if (c.name == "copy") {
      EXPECT_EQ(clipboard->Read()->Text, "Buy milk");
    }
  }
}

}  // namespace
}  // namespace qev::contrib::reminders
