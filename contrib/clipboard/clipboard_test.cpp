#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "contrib/clipboard/clipboard.h"
#include "tests/support/launcher_fixture.h"

namespace qev::contrib::clipboard {
namespace {

using namespace std::chrono_literals;
using kernel::Query;
using kernel::Result;
using kernel::View;
using testing::ManualClock;

std::vector<std::string> ids(const std::vector<Result>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.ID);
  return out;
}

std::vector<std::string> titles(const std::vector<kernel::Row>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.Title);
  return out;
}

class ProviderTest : public ::testing::Test {
 protected:
  std::vector<Result> Top(const std::string& raw) {
    return p->Search(kernel::Context(), Query{.Raw = raw});
  }
  std::vector<Result> InMode(const std::string& raw) {
    return p->Search(kernel::Context(), Query{.Raw = raw, .Mode = p->mode});
  }
  // Entries "<prefix><k>", each captured a second after the one before.
  void AddTexts(int n, const std::string& prefix = "e") {
    for (int k = 0; k < n; ++k) {
      clock->Advance(1s);
      store->Capture({.Text = prefix + std::to_string(k)});
    }
  }
  std::string RowID(const std::string& text) {
    for (const auto& e : store->List()) {
      if (e.Text == text) return "qev.clipboard.row." + e.ID;
    }
    return "";
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<Store> store = std::make_shared<Store>(clock);
  std::shared_ptr<provider> p = std::make_shared<provider>(store);
};

TEST_F(ProviderTest, TopLevelOffersTheEntryRowForBeginningsOfClipboard) {
  auto otherMode = std::make_shared<kernel::Mode>(kernel::Mode{.ID = "qev.calendar"});
  struct Case {
    std::string raw;
    bool offered;
  } cases[] = {
      {"c", true},         {"cl", true},          {"CLIP", true},   {" clipboard ", true},
      {"ClipBoard", true}, {"clipboards", false}, {"board", false}, {"", false},
      {"   ", false},      {"clip board", false}, {"cb", false},    {"x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Top(c.raw).size(), c.offered ? 1u : 0u) << "'" << c.raw << "'";
  }
  // Another provider's mode is answered like the top level.
  EXPECT_EQ(p->Search(kernel::Context(), Query{.Raw = "clip", .Mode = otherMode}).size(), 1u);
}

TEST_F(ProviderTest, EntryRowAndModeRecord) {
  auto rows = Top("clip");
  ASSERT_EQ(rows.size(), 1u);
  const Result& r = rows[0];
  EXPECT_EQ(r.ID, "qev.clipboard.entry");
  EXPECT_EQ(r.Title, "Clipboard History");
  EXPECT_EQ(r.Subtitle, "Empty");
  EXPECT_EQ(r.Default.ID, "qev.clipboard.noop");
  EXPECT_TRUE(r.Default.Arg.Zero());
  EXPECT_EQ(r.PrimaryActionTitle, "Enter Mode");
  EXPECT_EQ(r.RendererHint, "qevClipboardEntry");
  EXPECT_EQ(r.EntersMode, p->mode);  // the one record, not a copy
  EXPECT_FALSE(r.Relevance.has_value());
  EXPECT_EQ(r.Icon, (kernel::Icon{.Kind = kernel::IconSymbol, .Ref = "doc.on.clipboard.fill"}));

  const kernel::Mode& m = *p->mode;
  EXPECT_EQ(m.ID, "qev.clipboard");
  EXPECT_EQ(m.DisplayName, "Clipboard");
  EXPECT_EQ(m.Placeholder, "Search clipboard\xE2\x80\xA6");  // one U+2026, not three points
  EXPECT_EQ(m.OwnerProviderID, "qev.clipboard");
  EXPECT_EQ(m.Icon, r.Icon);
  EXPECT_TRUE(m.Bindings.empty());
  EXPECT_FALSE(m.Multiline);

  AddTexts(1);
  EXPECT_EQ(Top("clip")[0].Subtitle, "1 items");
  AddTexts(11, "more");
  store->TogglePin(store->List()[0].ID);  // pinned ones count too
  EXPECT_EQ(Top("clip")[0].Subtitle, "12 items");
}

TEST_F(ProviderTest, ModeListPagesBy40WithALoadMoreRow) {
  AddTexts(100);
  auto rows = InMode("");
  ASSERT_EQ(rows.size(), 41u);
  EXPECT_EQ(rows[0].Title, "e99");
  EXPECT_EQ(rows[39].Title, "e60");
  const Result& more = rows[40];
  EXPECT_EQ(more.ID, "qev.clipboard.loadMore");
  EXPECT_EQ(more.Title, "Loading more\xE2\x80\xA6");
  EXPECT_EQ(more.Subtitle, "Scroll to reveal older clipboard entries");
  EXPECT_EQ(more.Icon, (kernel::Icon{.Kind = kernel::IconSymbol, .Ref = "arrow.down.circle"}));
  EXPECT_EQ(more.Default.ID, "qev.clipboard.loadMore");
  EXPECT_TRUE(more.Default.Arg.Zero());
  EXPECT_EQ(more.PrimaryActionTitle, "Load More");
  EXPECT_EQ(more.RendererHint, "qevClipboardLoadMore");
  EXPECT_TRUE(more.StaysInMode);
  EXPECT_EQ(more.StableIdentity, "qev.clipboard.loadMore");
  EXPECT_TRUE(more.SkipFrecency);

  EXPECT_EQ(InMode("  ").size(), 41u);  // a blank filter is no filter
  p->loadMore();
  rows = InMode("");
  ASSERT_EQ(rows.size(), 81u);
  EXPECT_EQ(rows[79].Title, "e20");
  EXPECT_EQ(rows[80].ID, "qev.clipboard.loadMore");
  p->loadMore();
  rows = InMode("");
  ASSERT_EQ(rows.size(), 100u);
  EXPECT_EQ(rows[99].Title, "e0");

  // The hooks exist; the launcher calls neither, so only a direct call lowers the page size.
  p->ModeDidActivate(*p->mode);
  EXPECT_EQ(p->Loaded(), 120);
  p->ModeWillDeactivate(*p->mode);
  EXPECT_EQ(InMode("").size(), 41u);
}

TEST_F(ProviderTest, AFilterListsEveryMatchAndNoImage) {
  AddTexts(60, "Max ");
  AddTexts(5, "other ");
  store->Capture({.PNG = {1}});
  store->Capture({.Paths = {"/home/max/notes.txt"}});
  store->Capture({.Text = "\u00c9T\u00c9 in Max's town"});

  auto rows = InMode(" MAX ");
  EXPECT_EQ(rows.size(), 62u);  // 60 texts, the file by its folder, the last text
  for (const auto& r : rows) EXPECT_NE(r.ID, "qev.clipboard.loadMore");
  EXPECT_EQ(rows[0].Title, "\u00c9T\u00c9 in Max's town");
  EXPECT_EQ(rows[1].Title, "notes.txt");
  EXPECT_EQ(rows[2].Title, "Max 59");

  EXPECT_EQ(ids(InMode("\u00e9t\u00e9")), std::vector<std::string>{rows[0].ID});
  EXPECT_TRUE(InMode("zzz").empty());
  for (const auto& r : InMode("i")) EXPECT_NE(r.Subtitle, "Image");

  // A cancelled search gives up.
  auto [done, cancel] = kernel::Context().WithCancel();
  cancel();
  EXPECT_TRUE(p->Search(done, Query{.Raw = "max", .Mode = p->mode}).empty());
}

TEST_F(ProviderTest, PinnedFirstThenNewestAndUnpinningMovesBack) {
  AddTexts(1, "old");
  AddTexts(1, "new");
  auto oldID = store->List()[1].ID;
  store->TogglePin(oldID);
  EXPECT_EQ(ids(InMode("")), (std::vector<std::string>{RowID("old0"), RowID("new0")}));
  EXPECT_EQ(ids(InMode("0")), (std::vector<std::string>{RowID("old0"), RowID("new0")}));
  store->TogglePin(oldID);
  EXPECT_EQ(ids(InMode("")), (std::vector<std::string>{RowID("new0"), RowID("old0")}));
}

TEST(RowResult, FieldsAndActionsByKindAndPin) {
  struct Case {
    entry e;
    std::string title, subtitle, icon;
  } cases[] = {
      {{.ID = "t1", .Kind = kindText, .Text = "  hi\nthere"}, "hi", "Text", "text.alignleft"},
      {{.ID = "f1", .Kind = kindFile, .Text = "/tmp/dir/"}, "dir", "File", "doc"},
      {{.ID = "i1", .Kind = kindImage, .PNG = MakeImage({1})}, "Image", "Image", "photo"},
  };
  for (const auto& c : cases) {
    Result r = rowResult(c.e);
    EXPECT_EQ(r.ID, "qev.clipboard.row." + c.e.ID);
    EXPECT_EQ(r.Title, c.title);
    EXPECT_EQ(r.Subtitle, c.subtitle);
    EXPECT_EQ(r.Icon, (kernel::Icon{.Kind = kernel::IconSymbol, .Ref = c.icon}));
    EXPECT_EQ(r.Default,
              (kernel::Invocation{.ID = "qev.clipboard.paste", .Arg = kernel::StringArg(c.e.ID)}));
    EXPECT_EQ(r.PrimaryActionTitle, "Paste");
    EXPECT_EQ(r.RendererHint, "qevClipboardRow");
    EXPECT_FALSE(r.Relevance.has_value());
    EXPECT_EQ(r.EntersMode, nullptr);
  }

  auto on = [](const char* id) {
    return kernel::Invocation{.ID = id, .Arg = kernel::StringArg("x")};
  };
  using kernel::Action;
  entry e{.ID = "x", .Text = "t"};
  EXPECT_EQ(
      rowResult(e).Actions,
      (std::vector<Action>{
          {"qev.clipboard.action.paste", "Paste", "arrow.down.doc", on("qev.clipboard.paste"),
           false, ""},
          {"qev.clipboard.action.copy", "Copy", "doc.on.doc", on("qev.clipboard.copy"), true,
           "Copied"},
          {"qev.clipboard.action.pin", "Pin", "pin", on("qev.clipboard.pin"), true, "Pinned"},
          {"qev.clipboard.action.delete", "Delete", "trash", on("qev.clipboard.delete"), true, ""},
      }));
  e.Pinned = true;
  EXPECT_EQ(rowResult(e).Actions[2], (Action{"qev.clipboard.action.pin", "Unpin", "pin.slash",
                                             on("qev.clipboard.pin"), true, "Unpinned"}));
  EXPECT_EQ(rowResult(e).Subtitle, "Text \u00B7 Pinned");
}

TEST(PasteOf, ByKind) {
  struct Case {
    entry e;
    ports::Paste want;
  } cases[] = {
      {{.Kind = kindText, .Text = " two\r\nlines "}, {.Text = " two\r\nlines "}},
      {{.Kind = kindFile, .Text = "/tmp/a b.txt"}, {.Paths = {"/tmp/a b.txt"}}},
      {{.Kind = kindFile, .Text = ""}, {}},
      {{.Kind = kindImage, .PNG = MakeImage({1, 2, 3})}, {.PNG = {1, 2, 3}}},
      {{.Kind = static_cast<kind>(9), .Text = "odd"}, {.Text = "odd"}},
  };
  for (const auto& c : cases) EXPECT_EQ(pasteOf(c.e), c.want) << c.e.Text;
}

// ---- through a launcher ----

// Counts the timers asked for, by length, so a test can wait for the one it means (a hold, a
// paste, a watcher tick) however late other searches' timers arrive.
class countingClock final : public ports::Clock {
 public:
  explicit countingClock(std::shared_ptr<ManualClock> inner) : inner_(std::move(inner)) {}

  std::shared_ptr<kernel::Chan<ports::Time>> After(ports::Duration d) override {
    auto ch = inner_->After(d);  // in place before anyone waiting on the count sees it
    std::lock_guard lock(mu_);
    ++calls_[d];
    cv_.notify_all();
    return ch;
  }
  kernel::CancelFunc AfterFunc(ports::Duration d, std::function<void()> fn) override {
    return inner_->AfterFunc(d, std::move(fn));
  }
  ports::Time Now() override { return inner_->Now(); }

  int Calls(ports::Duration d) {
    std::lock_guard lock(mu_);
    return calls_[d];
  }
  bool WaitForCalls(ports::Duration d, int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, testing::safetyLimit, [&] { return calls_[d] >= n; });
  }

 private:
  std::shared_ptr<ManualClock> inner_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<ports::Duration, int> calls_;
};

// The provider through a real launcher. A twin provider with the same identifier puts one first
// row into the mode that runs whatever invocation the test arms, the way the page runs a row's
// actions.
class ClipboardLauncherTest : public testing::LauncherFixture {
 protected:
  ClipboardLauncherTest() { Restart(); }

  void Restart() {
    launcher.reset();
    clipboard = std::make_shared<ports::MemClipboard>();
    frontmost = std::make_shared<ports::MemFrontmost>();
    panel = std::make_shared<testing::FakePanel>();
    host.Clock = timers;
    host.Clipboard = clipboard;
    host.Frontmost = frontmost;
    launcher = kernel::Launcher::New(host, panel, sink);
  }

  void Begin(bool watching) {
    store = Register(*launcher, watching ? clipboard : nullptr, timers);
    launcher->AddProvider(std::make_shared<testing::FnProvider>(
        "qev.clipboard", 1, [this](const kernel::Context&, const Query& q) {
          std::lock_guard lock(armedMu);
          std::vector<Result> out;
          if (q.Mode && armed) {
            out.push_back(Result{.ID = "run", .Title = "run", .Default = *armed, .Relevance = 1e6});
          }
          return out;
        }));
    StartLauncher();
    std::size_t from = sink->Count();
    launcher->Show();
    ASSERT_TRUE(sink->WaitForCount(from + 1));
  }

  // Sends a message that starts a search at top level, where the clipboard providers are held
  // back 100 ms (one wait for the group), and returns that search's final view.
  View AtTop(const std::function<void()>& send) {
    int holds = timers->Calls(100ms);
    std::size_t from = sink->Count();
    send();
    EXPECT_TRUE(timers->WaitForCalls(100ms, holds + 1));
    clock->Advance(100ms);
    return sink->WaitFor([&](const View& v) { return !v.Mode && !v.Searching; }, from);
  }
  View TypeTop(const std::string& text) {
    return AtTop([&] { launcher->Input(text); });
  }

  // Makes the mode's first row run inv, searches the mode again so that the row carries it,
  // and selects that row.
  void SelectRun(kernel::Invocation inv) {
    {
      std::lock_guard lock(armedMu);
      armed = std::move(inv);
    }
    View v = Type("");
    std::size_t from = sink->Count();
    for (const auto& r : v.Rows) {
      if (r.ID == v.SelectedID) break;
      launcher->Key({kernel::KeyUp});
    }
    sink->WaitFor([](const View& v) { return v.SelectedID == "run"; }, from - 1);
  }
  // The refreshed mode after the row ran.
  View Run(kernel::Invocation inv) {
    SelectRun(std::move(inv));
    return PressInMode(kernel::KeyEnter);
  }

  // The final view after a key that starts a search in the mode.
  View PressInMode(int code) {
    std::size_t from = sink->Count();
    launcher->Key({code});
    return sink->WaitFor([](const View& v) { return v.Mode && !v.Searching; }, from);
  }

  View EnterMode() {
    View top = TypeTop("clip");
    EXPECT_EQ(top.SelectedID, "qev.clipboard.entry");
    return PressInMode(kernel::KeyEnter);
  }

  std::shared_ptr<countingClock> timers = std::make_shared<countingClock>(clock);
  std::shared_ptr<Store> store;
  std::mutex armedMu;
  std::optional<kernel::Invocation> armed;
};

TEST_F(ClipboardLauncherTest, ClipEntersTheModeWhichPagesAndKeepsItsPageSize) {
  Begin(false);
  for (int k = 0; k < 100; ++k) {
    clock->Advance(1s);
    store->Capture({.Text = "e" + std::to_string(k)});
  }
  View top = TypeTop("clip");
  ASSERT_EQ(top.Rows.size(), 1u);
  EXPECT_EQ(top.Rows[0].Subtitle, "100 items");

  View mode = PressInMode(kernel::KeyEnter);
  EXPECT_EQ(mode.Mode->ID, "qev.clipboard");
  EXPECT_EQ(mode.Query, "");
  ASSERT_EQ(mode.Rows.size(), 41u);
  EXPECT_EQ(mode.Rows[0].Title, "e99");
  EXPECT_EQ(mode.SelectedID, mode.Rows[0].ID);

  // Down to the load-more row and Enter: the mode is searched again with 40 more.
  std::size_t from = sink->Count();
  for (int k = 0; k < 40; ++k) launcher->Key({kernel::KeyDown});
  sink->WaitFor([](const View& v) { return v.SelectedID == "qev.clipboard.loadMore"; }, from);
  mode = PressInMode(kernel::KeyEnter);
  ASSERT_EQ(mode.Rows.size(), 81u);
  EXPECT_EQ(mode.Rows[79].Title, "e20");
  EXPECT_EQ(mode.SelectedID, "qev.clipboard.loadMore");

  // Nothing tells the provider the mode was left, so coming back keeps the longer list.
  AtTop([&] { launcher->Key({kernel::KeyEscape}); });
  EXPECT_EQ(EnterMode().Rows.size(), 81u);
}

TEST_F(ClipboardLauncherTest, EnterPastesEachKindAfterThePanelHides) {
  struct Case {
    entry e;
    ports::Paste want;
  } cases[] = {
      {{.Kind = kindText, .Text = "  line one\n\tline two \n"},
       {.Text = "  line one\n\tline two \n"}},
      {{.Kind = kindFile, .Text = "/home/u/report.pdf"}, {.Paths = {"/home/u/report.pdf"}}},
      {{.Kind = kindImage, .PNG = MakeImage({0x89, 'P', 'N', 'G'})},
       {.PNG = {0x89, 'P', 'N', 'G'}}},
  };
  for (const auto& c : cases) {
    Restart();
    Begin(false);
    store->Add(c.e);
    View mode = EnterMode();
    ASSERT_EQ(mode.Rows.size(), 1u);

    int pastes = timers->Calls(80ms);
    launcher->Key({kernel::KeyEnter});
    ASSERT_TRUE(timers->WaitForCalls(80ms, pastes + 1));
    EXPECT_FALSE(panel->Visible());
    EXPECT_EQ(clipboard->Writes(), 0);
    clock->Advance(79ms);
    EXPECT_EQ(clipboard->Writes(), 0);
    clock->Advance(1ms);
    launcher.reset();  // joins the paste task, whose timer has fired
    EXPECT_EQ(*clipboard->Read(), c.want) << c.e.Text;
    EXPECT_EQ(frontmost->Counts(),
              (ports::FrontmostCounts{.Captures = 1, .Restores = 1, .Pastes = 1}));
  }
}

TEST_F(ClipboardLauncherTest, PasteOfAnEntryDeletedMeanwhileDoesNothing) {
  Begin(false);
  store->Capture({.Text = "gone"});
  View mode = EnterMode();
  ASSERT_EQ(mode.Rows.size(), 1u);
  store->Delete(store->List()[0].ID);

  int pastes = timers->Calls(80ms);
  int hides = panel->Hides();
  launcher->Key({kernel::KeyEnter});
  Flush();
  EXPECT_TRUE(panel->Visible());
  EXPECT_EQ(panel->Hides(), hides);
  EXPECT_EQ(timers->Calls(80ms), pastes);
  EXPECT_EQ(clipboard->Writes(), 0);
}

TEST_F(ClipboardLauncherTest, PinDeleteAndCopyActions) {
  Begin(true);
  clock->Advance(1s);
  store->Capture({.Text = "old"});
  clock->Advance(1s);
  store->Capture({.Text = "new"});
  auto oldEntry = *store->Get(store->List()[1].ID);
  store->TogglePin(oldEntry.ID);
  oldEntry.Pinned = true;

  // The pin action of the pinned row unpins it, and the refreshed mode lists it by time.
  View mode = EnterMode();
  EXPECT_EQ(titles(mode.Rows), (std::vector<std::string>{"old", "new"}));
  auto actions = rowResult(oldEntry).Actions;
  EXPECT_EQ(actions[2].Title, "Unpin");
  mode = Run(actions[2].Invocation);
  EXPECT_EQ(titles(mode.Rows), (std::vector<std::string>{"run", "new", "old"}));
  EXPECT_EQ(mode.Rows[2].Actions[2].Title, "Pin");

  mode = Run(mode.Rows[1].Actions[3].Invocation);  // delete "new"
  EXPECT_EQ(titles(mode.Rows), (std::vector<std::string>{"run", "old"}));
  EXPECT_EQ(store->Len(), 1u);

  // Copy writes the entry to the clipboard; the panel stays and nothing is pasted.
  SelectRun(actions[1].Invocation);
  launcher->Key({kernel::KeyEnter});
  Flush();
  EXPECT_EQ(clipboard->Read()->Text, "old");
  EXPECT_TRUE(panel->Visible());
  EXPECT_EQ(frontmost->Counts().Pastes, 0);

  // Copy of an entry that is gone writes nothing.
  int writes = clipboard->Writes();
  SelectRun({.ID = "qev.clipboard.copy", .Arg = kernel::StringArg("nope")});
  launcher->Key({kernel::KeyEnter});
  Flush();
  EXPECT_EQ(clipboard->Writes(), writes);
}

TEST_F(ClipboardLauncherTest, TheWatcherRunsOnlyWithAClipboard) {
  Begin(true);
  ASSERT_TRUE(timers->WaitForCalls(500ms, 1));
  (void)clipboard->Write({.Text = "copied elsewhere"});
  clock->Advance(500ms);
  ASSERT_TRUE(timers->WaitForCalls(500ms, 2));  // the tick is handled
  EXPECT_EQ(store->Len(), 1u);
  EXPECT_EQ(TypeTop("clip").Rows[0].Subtitle, "1 items");
  launcher.reset();  // ends the watcher, which waits for its next tick

  Restart();
  Begin(false);
  Flush();
  EXPECT_EQ(timers->Calls(500ms), 2);  // no new watcher
}

}  // namespace
}  // namespace qev::contrib::clipboard
