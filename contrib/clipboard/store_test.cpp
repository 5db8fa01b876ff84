#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <regex>
#include <thread>

#include "contrib/clipboard/store.h"
#include "kernel/text.h"
#include "ports/fake.h"
#include "tests/support/support.h"

namespace qev::contrib::clipboard {
namespace {

using namespace std::chrono_literals;
using testing::ManualClock;

std::vector<std::string> texts(const std::vector<entry>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.Text);
  return out;
}

const entry& find(const std::vector<entry>& list, const std::string& text) {
  static const entry none;
  auto it = std::find_if(list.begin(), list.end(), [&](const entry& e) { return e.Text == text; });
  return it == list.end() ? none : *it;
}

// A clipboard whose reads can be made to fail, for the watcher's error path. Counting, it
// reports its writes as changes, as a desktop clipboard does, and wakes a watcher waiting for
// one.
class flakyClipboard final : public ports::Clipboard {
 public:
  Expected<ports::Paste> Read() override {
    std::lock_guard lock(mu_);
    ++reads_;
    if (failing_) return Fail("clipboard is busy");
    return content_;
  }
  Status Write(const ports::Paste& p) override {
    {
      std::lock_guard lock(mu_);
      content_ = p;
      ++changes_;
    }
    cv_.notify_all();
    return Ok();
  }
  std::optional<std::uint64_t> Changes() override {
    std::lock_guard lock(mu_);
    return counting_ ? std::optional<std::uint64_t>(changes_) : std::nullopt;
  }
  std::optional<std::uint64_t> WaitChanges(std::uint64_t seen, std::stop_token stop) override {
    std::unique_lock lock(mu_);
    if (!counting_) return std::nullopt;
    if (changes_ == seen) {
      ++idle_;
      cv_.notify_all();
    }
    if (!cv_.wait(lock, stop, [&] { return changes_ != seen; })) return std::nullopt;
    return changes_;
  }
  void SetCounting(bool on) {
    std::lock_guard lock(mu_);
    counting_ = on;
  }
  int Reads() {
    std::lock_guard lock(mu_);
    return reads_;
  }
  void SetFailing(bool on) {
    std::lock_guard lock(mu_);
    failing_ = on;
  }
  // Blocks until a watcher started waiting for a change n times in all, each time with nothing
  // new to read; false after the safety limit.
  bool WaitForIdle(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, qev::testing::safetyLimit, [&] { return idle_ >= n; });
  }
  int Idle() {
    std::lock_guard lock(mu_);
    return idle_;
  }

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  bool failing_ = false;
  bool counting_ = false;
  std::uint64_t changes_ = 0;
  int reads_ = 0;
  int idle_ = 0;
  ports::Paste content_;
};

// Runs the watcher on a thread of its own over a manual clock. Each Tick changes the clipboard,
// fires the timer and returns once the watcher has re-armed, that is, finished with the tick.
// With a clipboard that counts its changes, Copy changes it and returns once the watcher waits
// for the next change.
class WatcherTest : public ::testing::Test {
 protected:
  void Begin(ports::Paste atStart = {}, ports::Duration interval = 500ms) {
    (void)clip->Write(atStart);
    auto [ctx, stop] = kernel::Context().WithCancel();
    cancel = stop;
    thread = std::jthread([this, ctx, interval] { watch(ctx, *store, clip, clock, interval); });
    if (counting) {
      ASSERT_TRUE(clip->WaitForIdle(1));
    } else {
      ASSERT_TRUE(clock->WaitForTimers(1));
    }
  }
  void Tick(const ports::Paste& p) {
    (void)clip->Write(p);
    Tick();
  }
  void Tick() {
    clock->Advance(500ms);
    ASSERT_TRUE(clock->WaitForTimers(1));
  }
  void Copy(const std::string& text) {
    const int idle = clip->Idle();
    (void)clip->Write({.Text = text});
    ASSERT_TRUE(clip->WaitForIdle(idle + 1)) << text;
  }
  void CountChanges() {
    counting = true;
    clip->SetCounting(true);
  }
  void TearDown() override {
    if (cancel) cancel();  // the watcher must end without another tick
    if (thread.joinable()) thread.join();
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<flakyClipboard> clip = std::make_shared<flakyClipboard>();
  std::shared_ptr<Store> store = std::make_shared<Store>(clock);
  bool counting = false;
  kernel::CancelFunc cancel;
  std::jthread thread;
};

TEST_F(WatcherTest, StartContentIsNotRecordedAndRepeatsAreSkipped) {
  Begin({.Text = "hello"});
  Tick();
  EXPECT_EQ(store->Len(), 0u);

  Tick({.Text = "a"});
  auto firstID = store->List()[0].ID;
  auto firstTime = store->List()[0].Created;
  Tick();  // unchanged: not captured again, so its time stays
  Tick({.Text = "b"});
  Tick({.Text = "a"});
  auto list = store->List();
  EXPECT_EQ(texts(list), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(list[0].ID, firstID);
  EXPECT_EQ(list[0].Created, firstTime + 1500ms);
  EXPECT_GT(list[0].Created, list[1].Created);

  // "hello" is recorded once it comes back after something else.
  Tick({.Text = "hello"});
  EXPECT_EQ(store->List()[0].Text, "hello");
}

TEST_F(WatcherTest, BlankContentIsNotRecordedButBecomesLastSeen) {
  Begin();
  Tick({.Text = "a"});
  auto captured = store->List()[0].Created;
  Tick({.Text = " \n\t \r\n"});
  EXPECT_EQ(store->Len(), 1u);
  // The same text again counts as a change, so its entry is refreshed.
  Tick({.Text = "a"});
  ASSERT_EQ(store->Len(), 1u);
  EXPECT_EQ(store->List()[0].Created, captured + 1000ms);
}

TEST_F(WatcherTest, FailedReadsAreSkippedAndWatchingGoesOn) {
  clip->SetFailing(true);
  Begin({.Text = "present"});  // the failed first read leaves nothing as last seen
  Tick();
  EXPECT_EQ(store->Len(), 0u);
  clip->SetFailing(false);
  Tick();
  EXPECT_EQ(texts(store->List()), std::vector<std::string>{"present"});
  clip->SetFailing(true);
  Tick({.Text = "next"});
  EXPECT_EQ(store->Len(), 1u);
  clip->SetFailing(false);
  Tick();
  EXPECT_EQ(texts(store->List()), (std::vector<std::string>{"next", "present"}));
}

TEST_F(WatcherTest, AClipboardThatCountsItsChangesIsReadOnlyAfterOne) {
  CountChanges();
  Begin({.Text = "present"});
  EXPECT_EQ(clip->Reads(), 1);      // the read at start only
  EXPECT_EQ(clock->Pending(), 0u);  // and no timer while nothing changes
  Copy("a");
  EXPECT_EQ(clip->Reads(), 2);
  EXPECT_EQ(texts(store->List()), std::vector<std::string>{"a"});
  // A failed read after a change is tried again after the interval.
  clip->SetFailing(true);
  (void)clip->Write({.Text = "b"});
  ASSERT_TRUE(clock->WaitForTimers(1));
  clip->SetFailing(false);
  const int idle = clip->Idle();
  clock->Advance(500ms);
  ASSERT_TRUE(clip->WaitForIdle(idle + 1));
  EXPECT_EQ(clip->Reads(), 4);
  EXPECT_EQ(texts(store->List()), (std::vector<std::string>{"b", "a"}));
  // The same content written again is read, and as before not captured again.
  auto captured = store->List()[0].Created;
  clock->Advance(1s);
  Copy("b");
  EXPECT_EQ(clip->Reads(), 5);
  EXPECT_EQ(store->List()[0].Created, captured);
}

// Each content is read when it arrives, before the next owner replaces it: copies well inside
// the polling interval are all kept.
TEST_F(WatcherTest, QuickCopiesAreEachRecorded) {
  CountChanges();
  Begin({.Text = "present"});
  Copy("copy A");
  clock->Advance(10ms);
  Copy("copy B");
  clock->Advance(490ms);
  Copy("copy C");
  auto list = store->List();
  EXPECT_EQ(texts(list), (std::vector<std::string>{"copy C", "copy B", "copy A"}));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Created - list[2].Created, 500ms);
}

// Beyond readBurst changes in a row, one read per readEvery takes the latest content, and the
// log says so once for the whole burst; a quiet second later every change is read again.
TEST_F(WatcherTest, ABurstBeyondTheBoundIsCoalescedAndLogged) {
  CountChanges();
  Begin();
  ::testing::internal::CaptureStderr();
  std::vector<std::string> want;
  for (int i = 0; i < readBurst; ++i) {
    Copy("c" + std::to_string(i));
    want.insert(want.begin(), "c" + std::to_string(i));
  }
  EXPECT_EQ(clock->Pending(), 0u);
  // Over the bound: the watcher waits, and the copies meanwhile make one read.
  for (int i = readBurst; i < readBurst + 10; ++i) {
    (void)clip->Write({.Text = "c" + std::to_string(i)});
    ASSERT_TRUE(clock->WaitForTimers(1));
  }
  int idle = clip->Idle();
  clock->Advance(readEvery);
  ASSERT_TRUE(clip->WaitForIdle(idle + 1));
  want.insert(want.begin(), "c" + std::to_string(readBurst + 9));
  // Still too fast: one more read after another interval, and no second log line.
  (void)clip->Write({.Text = "d"});
  ASSERT_TRUE(clock->WaitForTimers(1));
  idle = clip->Idle();
  clock->Advance(readEvery);
  ASSERT_TRUE(clip->WaitForIdle(idle + 1));
  want.insert(want.begin(), "d");
  EXPECT_EQ(texts(store->List()), want);

  clock->Advance(1s);
  Copy("e");
  Copy("f");
  EXPECT_EQ(clock->Pending(), 0u);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(store->Len(), want.size() + 2);
  const std::string line =
      "clipboard: more than 20 changes a second; recording only the latest "
      "content of each 50 ms while they come this fast";
  auto at = log.find(line);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;

  // The wall clock set back an hour holds no read back for that hour.
  clock->Advance(-1h);
  Copy("g");
  EXPECT_EQ(clock->Pending(), 0u);
  EXPECT_EQ(store->List()[0].Text, "g");
}

TEST_F(WatcherTest, FilesAndImagesAreCapturedAsTheyChange) {
  Begin();
  Tick({.Paths = {"/a", "/b"}});
  Tick({.Paths = {"/a", "/b", "/c"}});  // a longer list is a change
  EXPECT_EQ(texts(store->List()), (std::vector<std::string>{"/c", "/b", "/a"}));
  Tick({.PNG = {1, 2, 3}});
  Tick({.PNG = {1, 2, 4}});
  auto list = store->List();
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].Kind, kindImage);
  EXPECT_EQ(std::vector<std::uint8_t>(list[0].PNGBytes().begin(), list[0].PNGBytes().end()),
            (std::vector<std::uint8_t>{1, 2, 4}));
}

TEST_F(WatcherTest, ANonPositiveIntervalMeans500ms) {
  Begin({}, 0ms);
  (void)clip->Write({.Text = "x"});
  clock->Advance(499ms);
  EXPECT_EQ(store->Len(), 0u);
  EXPECT_EQ(clock->Pending(), 1u);  // the first tick is still due
  clock->Advance(1ms);
  ASSERT_TRUE(clock->WaitForTimers(1));
  EXPECT_EQ(store->Len(), 1u);
}

TEST(Watch, WithoutAClipboardReturnsAtOnce) {
  Store store;
  auto clock = std::make_shared<ManualClock>();
  watch(kernel::Context(), store, nullptr, clock, 500ms);  // a never-ending context
  EXPECT_EQ(clock->Pending(), 0u);
}

// ---- Store ----

class StoreTest : public ::testing::Test {
 protected:
  // A distinct, later time for every capture.
  void Capture(const ports::Paste& p) {
    clock->Advance(1s);
    store.Capture(p);
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  Store store{clock};
};

TEST_F(StoreTest, CaptureBranches) {
  struct Case {
    const char* name;
    ports::Paste paste;
    std::vector<std::pair<kind, std::string>> recorded;  // store order
  } cases[] = {
      {"text as given", {.Text = "  two\nlines \n"}, {{kindText, "  two\nlines \n"}}},
      {"blank text", {.Text = " \n\t\r\n"}, {}},
      {"nothing", {}, {}},
      {"three files, last first",
       {.Paths = {"/f/1", "/f/2", "/f/3"}},
       {{kindFile, "/f/3"}, {kindFile, "/f/2"}, {kindFile, "/f/1"}}},
      {"blank paths skipped, others untrimmed",
       {.Paths = {" ", " /f/a ", ""}},
       {{kindFile, " /f/a "}}},
      {"paths win over text", {.Text = "t", .Paths = {"/f"}}, {{kindFile, "/f"}}},
      {"only blank paths: the text is not used either", {.Text = "t", .Paths = {" "}}, {}},
      {"image with text and paths: only the image",
       {.Text = "t", .Paths = {"/f"}, .PNG = {9}},
       {{kindImage, ""}}},
  };
  for (const auto& c : cases) {
    Store s;
    s.Capture(c.paste);
    std::vector<std::pair<kind, std::string>> got;
    for (const auto& e : s.List()) got.emplace_back(e.Kind, e.Text);
    EXPECT_EQ(got, c.recorded) << c.name;
    for (const auto& e : s.List()) EXPECT_FALSE(e.Pinned) << c.name;
  }
}

TEST_F(StoreTest, DeduplicatesByKindTextAndBytes) {
  Capture({.Text = "/tmp/a.txt"});
  Capture({.Paths = {"/tmp/a.txt"}});
  Capture({.PNG = {1, 2}});
  Capture({.PNG = {1, 2, 0}});
  EXPECT_EQ(store.Len(), 4u);

  auto before = store.List();
  Capture({.Text = "/tmp/a.txt"});
  Capture({.PNG = {1, 2}});
  auto after = store.List();
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[0].ID, before[1].ID);  // the image {1, 2}
  EXPECT_EQ(after[1].ID, before[3].ID);  // the text, not the file
  EXPECT_EQ(after[1].Kind, kindText);
  EXPECT_EQ(after[2].ID, before[0].ID);
  EXPECT_EQ(after[3].ID, before[2].ID);
  EXPECT_EQ(after[0].Created, clock->Now());

  // An absent and an empty image are the same, for any kind.
  Store s;
  s.Add(entry{.Kind = kindText, .Text = "x"});
  s.Add(entry{.Kind = kindText, .Text = "x", .PNG = std::make_shared<const ports::Bytes>()});
  EXPECT_EQ(s.Len(), 1u);
}

TEST_F(StoreTest, RefreshKeepsTheEntrysOwnIDAndPin) {
  Capture({.Text = "keep"});
  Capture({.Text = "other"});
  auto id = store.List()[1].ID;
  store.TogglePin(id);
  EXPECT_EQ(store.List()[1].Text, "keep");  // pinning does not move it

  clock->Advance(1s);
  store.Add(entry{.ID = "ignored", .Kind = kindText, .Text = "keep", .Pinned = false});
  auto list = store.List();
  EXPECT_EQ(list[0].ID, id);
  EXPECT_TRUE(list[0].Pinned);
  EXPECT_EQ(list[0].Created, clock->Now());

  // A refreshed unpinned entry stays unpinned even if the new one says otherwise.
  store.Add(entry{.Kind = kindText, .Text = "other", .Pinned = true});
  EXPECT_FALSE(find(store.List(), "other").Pinned);
}

TEST_F(StoreTest, AddFillsIDAndTimeAndCopiesImages) {
  auto bytes = std::make_shared<ports::Bytes>(ports::Bytes{5, 6});
  store.Add(entry{.Kind = kindImage, .PNG = bytes});
  (*bytes)[0] = 0;  // the caller's buffer is not the store's
  auto e = store.List()[0];
  EXPECT_EQ(e.PNGBytes()[0], 5);
  EXPECT_EQ(e.ID.size(), 32u);
  EXPECT_EQ(e.Created, clock->Now());

  auto given = clock->Now() - 1h;
  store.Add(entry{.ID = "mine", .Kind = kindText, .Text = "t", .Created = given});
  EXPECT_EQ(store.Get("mine")->Created, given);
}

TEST_F(StoreTest, GetDeleteAndTogglePinOnKnownAndUnknownIDs) {
  Capture({.Text = "a"});
  Capture({.Text = "b"});
  auto id = store.List()[1].ID;

  EXPECT_FALSE(store.Get("nope").has_value());
  store.Delete("nope");
  store.TogglePin("nope");
  EXPECT_EQ(texts(store.List()), (std::vector<std::string>{"b", "a"}));

  store.TogglePin(id);
  EXPECT_TRUE(store.Get(id)->Pinned);
  store.TogglePin(id);
  EXPECT_FALSE(store.Get(id)->Pinned);

  // Get hands out a copy.
  auto copy = *store.Get(id);
  copy.Text = "changed";
  EXPECT_EQ(store.Get(id)->Text, "a");

  store.Delete(id);
  EXPECT_FALSE(store.Get(id).has_value());
  EXPECT_EQ(store.Len(), 1u);
}

TEST_F(StoreTest, SnapshotsAreSharedUntilTheNextChange) {
  Capture({.Text = "a"});
  auto first = store.Snapshot();
  EXPECT_EQ(store.Snapshot(), first);  // no change: the same copy

  // Every kind of change makes a new one; a reader's old copy stays as it was.
  auto id = first->at(0).ID;
  std::vector<std::function<void()>> changes = {
      [&] { Capture({.Text = "b"}); },
      [&] { Capture({.Text = "a"}); },  // a refresh
      [&] { store.TogglePin(id); },
      [&] { store.Delete(id); },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    auto before = store.Snapshot();
    auto kept = *before;
    changes[i]();
    auto after = store.Snapshot();
    EXPECT_NE(after, before) << i;
    EXPECT_EQ(*after, store.List()) << i;
    EXPECT_EQ(*before, kept) << i;
  }
  auto last = store.Snapshot();
  store.Delete("nope");
  store.TogglePin("nope");
  EXPECT_EQ(store.Snapshot(), last);
}

TEST_F(StoreTest, AChangeNoReaderWaitsForIsMadeInPlace) {
  Capture({.Text = std::string(1 << 20, 'a')});
  const auto* list = store.Snapshot().get();
  const char* text = store.Snapshot()->at(0).Text.data();
  Capture({.Text = "b"});
  // No copy of the history: the same list, the same text.
  EXPECT_EQ(store.Snapshot().get(), list);
  EXPECT_EQ(store.Snapshot()->at(1).Text.data(), text);
}

class TrimTest : public StoreTest {
 protected:
  // n entries "t<k>" for k from `from`, each a second later than the one before.
  void Fill(int from, int n, bool pinned = false) {
    for (int k = from; k < from + n; ++k) {
      clock->Advance(1s);
      store.Add(entry{.Kind = kindText, .Text = "t" + std::to_string(k), .Pinned = pinned});
    }
  }
};

TEST_F(TrimTest, AFullStoreDropsItsOldestUnpinned) {
  Fill(0, 1000);
  ASSERT_EQ(store.Len(), 1000u);
  Fill(1000, 1);
  auto list = store.List();
  EXPECT_EQ(list.size(), 1000u);
  EXPECT_EQ(list.front().Text, "t1000");
  EXPECT_EQ(list.back().Text, "t1");

  // Re-capturing what is there never trims: the oldest survives its refresh.
  store.Capture({.Text = "t1"});
  EXPECT_EQ(store.Len(), 1000u);
  EXPECT_EQ(store.List().front().Text, "t1");
  EXPECT_EQ(find(store.List(), "t2").Text, "t2");
}

TEST_F(TrimTest, PinnedAreKeptAndTheListEndsInDisplayOrder) {
  Fill(0, 5, true);  // the oldest five, pinned
  Fill(5, 995);
  Fill(1000, 1);
  auto list = store.List();
  ASSERT_EQ(list.size(), 1000u);
  for (int k = 0; k < 5; ++k) {
    EXPECT_TRUE(list[k].Pinned);
    EXPECT_EQ(list[k].Text, "t" + std::to_string(4 - k));  // pinned first, newest first
  }
  EXPECT_EQ(list[5].Text, "t1000");
  EXPECT_EQ(list.back().Text, "t6");  // t5, the oldest unpinned, is gone
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                             [](const entry& a, const entry& b) { return cmpEntry(a, b) < 0; }));
}

TEST_F(TrimTest, MoreThanTheBoundPinnedLeavesNoUnpinned) {
  Fill(0, 1001, true);
  EXPECT_EQ(store.Len(), 1001u);
  Fill(1001, 1);
  auto list = store.List();
  EXPECT_EQ(list.size(), 1001u);
  EXPECT_TRUE(std::all_of(list.begin(), list.end(), [](const entry& e) { return e.Pinned; }));
}

TEST_F(TrimTest, UnpinnedBytesStayWithinTheBoundOldLargeOnesFirst) {
  const std::size_t third = Store::maxBytes / 3;
  auto add = [&](entry e) {
    clock->Advance(1s);
    store.Add(std::move(e));
  };
  auto sizes = [&] {
    std::vector<std::size_t> out;
    for (const auto& e : store.List()) out.push_back(e.Text.size() + e.PNGBytes().size());
    return out;
  };
  Fill(0, 1);
  add(entry{.Kind = kindText, .Text = std::string(third, 'a')});
  add(entry{.Kind = kindText, .Text = std::string(third, 'b'), .Pinned = true});  // not counted
  Fill(1, 1);
  add(entry{.Kind = kindImage, .PNG = MakeImage(ports::Bytes(third, 7))});
  add(entry{.Kind = kindText, .Text = std::string(third, 'c')});
  EXPECT_EQ(store.Len(), 6u);
  add(entry{.Kind = kindText, .Text = std::string(third, 'e')});
  // The oldest large entry ("a") gave way; the small ones around it stay.
  EXPECT_EQ(sizes(), (std::vector<std::size_t>{third, third, third, third, 2, 2}));
  EXPECT_EQ(store.List()[0].Text[0], 'b');
}

TEST_F(TrimTest, ACopyLargerThanTheBoundStaysWhileItIsTheNewest) {
  Fill(0, 1);
  clock->Advance(1s);
  store.Add(entry{.Kind = kindText, .Text = std::string(Store::maxBytes + 1, 'd')});
  EXPECT_EQ(store.Len(), 2u);
  Fill(1, 1);
  auto list = store.List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Text, "t1");
  EXPECT_EQ(list[1].Text, "t0");
}

TEST(CmpEntry, PinnedFirstThenLaterFirst) {
  auto t = ports::Time(std::chrono::hours(1));
  entry oldPinned{.Created = t, .Pinned = true}, newPinned{.Created = t + 1s, .Pinned = true};
  entry old{.Created = t}, fresh{.Created = t + 1s}, twin{.Created = t + 1s};
  EXPECT_TRUE(cmpEntry(oldPinned, fresh) < 0);
  EXPECT_TRUE(cmpEntry(fresh, oldPinned) > 0);
  EXPECT_TRUE(cmpEntry(newPinned, oldPinned) < 0);
  EXPECT_TRUE(cmpEntry(fresh, old) < 0);
  EXPECT_TRUE(cmpEntry(fresh, twin) == 0);
}

// ---- identifiers and previews ----

TEST(NewID, RandomHexOrTheTimeWhenRandomFails) {
  const std::regex hex32("[0-9a-f]{32}");
  auto a = newID(), b = newID();
  EXPECT_TRUE(std::regex_match(a, hex32)) << a;
  EXPECT_NE(a, b);

  auto fallback = newID([](std::span<std::uint8_t>) { return false; });
  ASSERT_TRUE(std::regex_match(fallback, std::regex("[0-9a-f]{48}"))) << fallback;
  std::string text;
  for (std::size_t i = 0; i < fallback.size(); i += 2) {
    text += static_cast<char>(std::stoi(fallback.substr(i, 2), nullptr, 16));
  }
  EXPECT_TRUE(std::regex_match(text, std::regex("(19|20)[0-9]{12}\\.[0-9]{9}"))) << text;
}

TEST(ClipPreview, FirstNonBlankLineAtMost120CodePoints) {
  const std::string long200(200, 'x');
  std::string accents;
  for (int i = 0; i < 130; ++i) accents += "\u00e9";  // two bytes each
  std::string accents120;
  for (int i = 0; i < 120; ++i) accents120 += "\u00e9";
  struct Case {
    std::string text, preview;
  } cases[] = {
      {long200, std::string(120, 'x')},
      {std::string(120, 'y'), std::string(120, 'y')},
      {accents, accents120},
      {"\n\n  \r\n  first line  \nsecond", "first line  "},
      {"one\rtwo", "one"},
      {"one\r\ntwo", "one"},
      {"  padded  ", "padded"},
      {"\u3000wide space\u3000", "wide space"},
      {"", ""},
      {"abc" + std::string(200, ' '), "abc"},
      {"abc  \n \r\n ", "abc"},
      {"ab" + std::string(130, ' ') + "\nx", "ab" + std::string(118, ' ')},
      {"ab  \nx", "ab  "},
  };
  for (const auto& c : cases) EXPECT_EQ(clipPreview(c.text), c.preview) << c.text;
}

// The preview walks only the start of a text; it must agree with trimming the whole text,
// cutting at the first line break and keeping 120 code points.
TEST(ClipPreview, AgreesWithTheWholeTextRule) {
  auto reference = [](std::string_view text) {
    std::string line = kernel::TrimSpace(text);
    line = line.substr(0, line.find_first_of("\r\n"));
    std::size_t at = 0;
    for (int n = 0; n < 120 && at < line.size(); ++n) at += kernel::DecodeRune(line, at).size;
    return line.substr(0, at);
  };
  const std::vector<std::string> pieces = {" ",
                                           "\n",
                                           "\r",
                                           "\t",
                                           "\u3000",
                                           "a",
                                           "\u00e9",
                                           "\xff",
                                           "word",
                                           std::string(40, ' '),
                                           std::string(60, 'x')};
  std::mt19937 rng(1);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    for (int n = static_cast<int>(rng() % 12); n > 0; --n) text += pieces[rng() % pieces.size()];
    ASSERT_EQ(clipPreview(text), reference(text)) << "text: '" << text << "'";
  }
}

TEST(Entry, PreviewTitleAndKindLabel) {
  struct Case {
    int kind;
    std::string text, title, label;
  } cases[] = {
      {kindFile, "/tmp/a.txt", "a.txt", "File"},
      {kindFile, "/tmp/folder/", "folder", "File"},
      {kindFile, "/tmp/folder///", "folder", "File"},
      {kindFile, "name", "name", "File"},
      {kindFile, "", "File", "File"},
      {kindFile, ".", "File", "File"},
      {kindFile, "/", "/", "File"},
      {kindImage, "", "Image", "Image"},
      {kindText, "\n  hello\nworld", "hello", "Text"},
      {7, "odd kind", "odd kind", "Text"},
  };
  for (const auto& c : cases) {
    entry e{.Kind = static_cast<kind>(c.kind), .Text = c.text};
    EXPECT_EQ(e.previewTitle(), c.title) << c.text;
    EXPECT_EQ(e.kindLabel(), c.label) << c.kind;
  }
}

}  // namespace
}  // namespace qev::contrib::clipboard
