#include <gtest/gtest.h>

#include "kernel/launcher.h"
#include "tests/support/launcher_fixture.h"

namespace qev::kernel {
namespace {

using namespace std::chrono_literals;
using testing::FnProvider;
using testing::LauncherFixture;
using testing::Rows;

class SearchTest : public LauncherFixture {
 protected:
  // A provider that answers only once the test opens its gate (or its search is cancelled).
  std::shared_ptr<FnProvider> AddGated(std::string id, int priority,
                                       std::shared_ptr<Chan<int>> gate, std::vector<Result> rows) {
    auto p = std::make_shared<FnProvider>(std::move(id), priority,
                                          [gate, rows](const Context& ctx, const Query&) {
                                            gate->Recv(ctx.Token());
                                            return rows;
                                          });
    launcher->AddProvider(p);
    return p;
  }

  std::vector<View> ViewsOfGeneration(std::uint64_t g) {
    std::vector<View> out;
    for (auto& v : sink->Views()) {
      if (v.Generation == g) out.push_back(v);
    }
    return out;
  }
};

std::vector<std::string> ids(const View& v) {
  std::vector<std::string> out;
  for (const auto& r : v.Rows) out.push_back(r.ID);
  return out;
}

TEST(ExecutionRank, Table) {
  struct Case {
    const char* id;
    int rank;
  } cases[] = {
      {"qev.apps.search", 0},    {"qev.calculator", 1}, {"qev.agents", 2},    {"qev.quicklinks", 2},
      {"qev.focus", 3},          {"qev.system", 3},     {"qev.network", 3},   {"qev.windows", 3},
      {"qev.windowSwitcher", 3}, {"qev.settings", 4},   {"qev.snippets", 4},  {"qev.calendar", 4},
      {"qev.contacts", 4},       {"qev.clipboard", 4},  {"qev.processes", 4}, {"qev.reminders", 4},
      {"qev.files", 9},          {"qev.Files", 5},      {"qev.apps", 5},      {"", 5},
  };
  for (const auto& c : cases) EXPECT_EQ(ExecutionRank(c.id), c.rank) << c.id;
}

TEST_F(SearchTest, NoProvidersClearsRowsAndSelection) {
  StartLauncher();
  View v = Type("anything");
  EXPECT_TRUE(v.Rows.empty());
  EXPECT_EQ(v.SelectedID, "");
  EXPECT_FALSE(v.Spinner);
}

TEST_F(SearchTest, OneAnswerGivesOnePartialThenDoneOnly) {
  AddRows("qev.apps.search", 50, Rows({"a"}));
  StartLauncher();
  View final = Type("x");
  auto views = ViewsOfGeneration(final.Generation);
  ASSERT_EQ(views.size(), 3u);
  EXPECT_TRUE(views[0].Searching);  // search started: old rows still shown
  EXPECT_TRUE(views[0].Rows.empty());
  EXPECT_TRUE(views[1].Searching);  // the partial publication
  EXPECT_EQ(ids(views[1]), std::vector<std::string>{"a"});
  EXPECT_FALSE(views[2].Searching);  // done-only: rows stay
  EXPECT_EQ(ids(views[2]), std::vector<std::string>{"a"});
  EXPECT_EQ(views[2].SelectedID, "a");
}

TEST_F(SearchTest, ProvidersSeeABoundedPrefixOfAHugeQuery) {
  auto p = AddRows("qev.apps.search", 50, Rows({"a"}));
  StartLauncher();
  const std::string huge = std::string(Launcher::searchBytes - 1, 'x') + "\u00e9" + "tail";
  View v = Type(huge);
  EXPECT_EQ(v.Query, huge);  // the field keeps every byte
  EXPECT_EQ(p->LastQuery().Raw, std::string(Launcher::searchBytes - 1, 'x'));
  Type("short");
  EXPECT_EQ(p->LastQuery().Raw, "short");
}

TEST_F(SearchTest, PartialsAreThrottledTo30ms) {
  auto gate = std::make_shared<Chan<int>>(1);
  AddRows("qev.apps.search", 50, Rows({"a"}));
  AddGated("qev.calculator", 100, gate, Rows({"b"}));
  AddRows("qev.quicklinks", 36, Rows({"c"}));
  StartLauncher();
  launcher->Input("x");
  // Both answers after the first arrive within 30 ms of it: no partial for them, only the final.
  View first = sink->WaitFor([](const View& v) { return v.Rows.size() == 1; });
  clock->Advance(29ms);
  gate->Send(1);
  View final = sink->WaitFor([](const View& v) { return !v.Searching && v.Query == "x"; });
  auto views = ViewsOfGeneration(final.Generation);
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(ids(views[1]), std::vector<std::string>{"a"});
  EXPECT_EQ(ids(views[2]),
            (std::vector<std::string>{"b", "a", "c"}));  // equal relevance: by priority

  // With 30 ms passed, the next answer is published at once.
  launcher->Show();
  launcher->Input("x");
  sink->WaitFor([](const View& v) { return v.Rows.size() == 1 && v.Query == "x"; },
                sink->Count() - 1);
  clock->Advance(30ms);
  gate->Send(1);
  final =
      sink->WaitFor([](const View& v) { return !v.Searching && v.Query == "x" && !v.Rows.empty(); },
                    sink->Count() - 1);
  views = ViewsOfGeneration(final.Generation);
  ASSERT_EQ(views.size(), 4u);
  EXPECT_EQ(ids(views[2]), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(ids(views[3]), (std::vector<std::string>{"b", "a", "c"}));
  (void)first;
}

TEST_F(SearchTest, SlowGroupsWait100msAtTopLevelOnly) {
  auto fast = AddRows("qev.apps.search", 50, Rows({"a"}));
  auto slow = AddRows("qev.system", 35, Rows({"s"}));
  StartLauncher();
  std::size_t pending = clock->Pending();
  launcher->Input("x");
  ASSERT_TRUE(clock->WaitForTimers(pending + 2));  // spinner and the held group's wait
  sink->WaitFor([](const View& v) { return v.Rows.size() == 1; });
  EXPECT_EQ(slow->Calls(), 0);  // the fast rows are out before the hold ends

  // A keystroke within the hold cancels the held search before it asks the slow provider.
  pending = clock->Pending();
  launcher->Input("xy");
  ASSERT_TRUE(clock->WaitForTimers(pending + 2));
  clock->Advance(100ms);
  View final = sink->WaitFor([](const View& v) { return v.Query == "xy" && !v.Searching; });
  EXPECT_EQ(slow->Calls(), 1);  // only for "xy"
  EXPECT_EQ(ids(final), (std::vector<std::string>{"a", "s"}));
  EXPECT_EQ(fast->Calls(), 2);
}

TEST_F(SearchTest, InAModeOnlyTheOwnerIsAskedWithoutHold) {
  auto mode =
      std::make_shared<Mode>(Mode{.ID = "qev.clipboard", .OwnerProviderID = "qev.clipboard"});
  AddRows("qev.apps.search", 50,
          {Result{.ID = "entry", .Title = "x", .EntersMode = mode, .Relevance = 1}});
  auto owner = AddRows("qev.clipboard", 35, Rows({"h"}));
  auto twin = AddRows("qev.clipboard", 10, Rows({"h2"}));  // same id: asked too, in order
  StartLauncher();
  std::size_t pending = clock->Pending();
  launcher->Input("x");
  ASSERT_TRUE(clock->WaitForTimers(pending + 2));  // spinner and the held group's wait
  clock->Advance(100ms);
  sink->WaitFor([](const View& v) { return v.Query == "x" && !v.Searching; });
  int ownerCalls = owner->Calls();

  launcher->Key({KeyEnter});
  View inMode = sink->WaitFor([](const View& v) { return v.Mode && !v.Searching; });
  EXPECT_EQ(ids(inMode), (std::vector<std::string>{"h", "h2"}));
  EXPECT_EQ(owner->Calls(), ownerCalls + 1);
}

TEST_F(SearchTest, ModeWithoutItsOwnerIsEmpty) {
  auto mode = std::make_shared<Mode>(Mode{.ID = "qev.nobody", .OwnerProviderID = "qev.nobody"});
  AddRows("qev.apps.search", 50,
          {Result{.ID = "entry", .Title = "x", .EntersMode = mode, .Relevance = 1}});
  StartLauncher();
  Type("x");
  launcher->Key({KeyEnter});
  View v = sink->WaitFor([](const View& v) { return v.Mode && !v.Searching; });
  EXPECT_TRUE(v.Rows.empty());
  EXPECT_EQ(v.SelectedID, "");
}

TEST_F(SearchTest, SpinnerAfter150msAndNotAfterTheEnd) {
  auto gate = std::make_shared<Chan<int>>(1);
  AddGated("qev.apps.search", 50, gate, Rows({"a"}));
  StartLauncher();
  std::size_t pending = clock->Pending();
  launcher->Input("x");
  ASSERT_TRUE(clock->WaitForTimers(pending + 1));
  clock->Advance(149ms);
  std::size_t before = sink->Count();
  clock->Advance(1ms);
  View spinning = sink->WaitFor([](const View& v) { return v.Spinner; }, before);
  EXPECT_TRUE(spinning.Searching);
  gate->Send(1);
  View final = sink->WaitFor([](const View& v) { return !v.Searching; }, before);
  EXPECT_FALSE(final.Spinner);

  // A search that ends before 150 ms: its spinner publication is dropped.
  gate->Send(1);
  pending = clock->Pending();
  View quick = Type("xy");
  ASSERT_TRUE(clock->WaitForTimers(pending + 1));
  std::size_t from = sink->Count();
  clock->Advance(150ms);
  for (const auto& v : ViewsBefore(from)) EXPECT_FALSE(v.Spinner);
  EXPECT_FALSE(quick.Spinner);
}

TEST_F(SearchTest, CancelledSearchPublishesNothingMore) {
  // The provider answers even when cancelled; the answer must never reach the view.
  auto gate = std::make_shared<Chan<int>>(1);
  auto p = std::make_shared<FnProvider>(
      "qev.apps.search", 50, [gate](const Context& ctx, const Query& q) {
        if (q.Raw == "old") gate->Recv(ctx.Token());
        return std::vector<Result>{Result{.ID = q.Raw, .Title = q.Raw, .Relevance = 1}};
      });
  launcher->AddProvider(p);
  StartLauncher();
  launcher->Input("old");
  View fresh = Type("new");
  ViewsBefore(sink->Count());
  for (const auto& v : sink->Views()) {
    for (const auto& r : v.Rows) EXPECT_NE(r.ID, "old");
  }
  EXPECT_EQ(ids(fresh), std::vector<std::string>{"new"});
}

TEST_F(SearchTest, AnswersAreTakenInProviderOrder) {
  // Same rank and priority: registration order decides, for asking and for ties in the rows.
  auto gate = std::make_shared<Chan<int>>(1);
  AddGated("qev.test.first", 7, gate, {Result{.ID = "1", .Title = "x", .Relevance = 5}});
  AddRows("qev.test.second", 7, {Result{.ID = "2", .Title = "x", .Relevance = 5}});
  AddRows("qev.calculator", 1, {Result{.ID = "calc", .Title = "x", .Relevance = 1}});
  StartLauncher();
  std::size_t pending = clock->Pending();
  launcher->Input("x");
  ASSERT_TRUE(clock->WaitForTimers(pending + 2));
  clock->Advance(100ms);
  // The first slot holds back the second, whose answer is already in.
  View partial = sink->WaitFor([](const View& v) { return !v.Rows.empty(); });
  EXPECT_EQ(ids(partial), std::vector<std::string>{"calc"});
  gate->Send(1);
  View final = sink->WaitFor([](const View& v) { return !v.Searching && v.Query == "x"; });
  EXPECT_EQ(ids(final), (std::vector<std::string>{"1", "2", "calc"}));
}

TEST_F(SearchTest, PreviousSelectionSurvivesWhileResultsStream) {
  AddRows("qev.apps.search", 50, Rows({"a", "b", "c"}));
  StartLauncher();
  Type("x");
  launcher->Key({KeyDown});
  EXPECT_EQ(Type("x y").SelectedID, "b");
}

TEST_F(SearchTest, StartStopsAtTheFirstFailingWarmUp) {
  std::vector<int> ran;
  bool serviceRan = false;
  launcher->MustWarm([&](const Context&) {
    ran.push_back(1);
    return Ok();
  });
  launcher->MustWarm([&](const Context&) -> Status {
    ran.push_back(2);
    return Fail("catalog unreadable");
  });
  launcher->MustWarm([&](const Context&) {
    ran.push_back(3);
    return Ok();
  });
  launcher->Background([&](const Context&) { serviceRan = true; });
  Status st = launcher->Start(Context());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "catalog unreadable");
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  launcher.reset();
  EXPECT_FALSE(serviceRan);
  EXPECT_EQ(sink->Count(), 0u);
}

TEST_F(SearchTest, ServicesRunUntilTheLauncherIsDestroyed) {
  auto started = std::make_shared<Chan<int>>(2);
  std::atomic<bool> ended = false;
  launcher->Background([&](const Context& ctx) {
    started->Send(1);
    Chan<int>(1).Recv(ctx.Token());  // waits for the end of the context
    ended = true;
  });
  StartLauncher();
  ASSERT_TRUE(started->Recv());
  EXPECT_FALSE(ended);
  launcher.reset();
  EXPECT_TRUE(ended);
}

TEST_F(SearchTest, DestroyingCancelsRunningSearches) {
  auto gate = std::make_shared<Chan<int>>(1);
  auto p = AddGated("qev.apps.search", 50, gate, Rows({"a"}));
  StartLauncher();
  launcher->Input("x");
  while (p->Calls() == 0) std::this_thread::yield();
  launcher.reset();  // returns only once the blocked provider gave up and every task joined
  SUCCEED();
}

}  // namespace
}  // namespace qev::kernel
