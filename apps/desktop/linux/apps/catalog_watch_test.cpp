#include "apps/desktop/linux/apps/catalog_watch.h"

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "tests/support/desktop/test_util.h"
#include "tests/support/support.h"

namespace qev::desktop {
namespace {

using namespace std::chrono_literals;
using qev::testing::Counter;
using qev::testing::ManualClock;
using qev::testing::safetyLimit;
using testing::TempDir;

// Records each Watch; Fire calls the newest callback as a file change would.
class FakeWatcher final : public ports::FsWatcher {
 public:
  std::function<void()> Watch(const std::vector<std::string>& paths, Callback cb) override {
    {
      std::lock_guard lock(mu_);
      watched_.push_back(paths);
      cb_ = std::move(cb);
    }
    cv_.notify_all();
    return [this] {
      std::lock_guard lock(mu_);
      ++stops_;
    };
  }
  void Fire() {
    Callback cb;
    {
      std::lock_guard lock(mu_);
      cb = cb_;
    }
    cb({"/apps/new.desktop"});
  }
  std::size_t Watches() {
    std::lock_guard lock(mu_);
    return watched_.size();
  }
  bool WaitForWatches(std::size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, safetyLimit, [&] { return watched_.size() >= n; });
  }
  int Stops() {
    std::lock_guard lock(mu_);
    return stops_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::vector<std::string>> watched_;
  Callback cb_;
  int stops_ = 0;
};

TEST(CatalogWatch, RebuildsOnceTheChangesHaveBeenQuiet) {
  auto watcher = std::make_shared<FakeWatcher>();
  auto clock = std::make_shared<ManualClock>();
  Counter rebuilds;
  std::atomic<int> foldersAsked = 0;
  {
    CatalogWatch watch(
        watcher, clock,
        [&] {
          ++foldersAsked;
          return std::vector<std::string>{"/apps"};
        },
        [&](const kernel::Context&) { rebuilds.Add(); }, 500ms);
    watch.Start();
    ASSERT_EQ(watcher->Watches(), 1u);

    // A burst of changes: each one inside the quiet time puts the rebuild off.
    watcher->Fire();
    ASSERT_TRUE(clock->WaitForTimers(1));
    clock->Advance(400ms);
    watcher->Fire();
    clock->Advance(100ms);  // the first quiet time ends with a change in it: wait again
    ASSERT_TRUE(clock->WaitForTimers(1));
    EXPECT_EQ(rebuilds.Count(), 0);
    clock->Advance(500ms);
    ASSERT_TRUE(rebuilds.WaitFor(1));

    // The folders are watched afresh after the rebuild, the old watch stopped.
    watcher->Fire();
    ASSERT_TRUE(clock->WaitForTimers(1));
    EXPECT_EQ(watcher->Watches(), 2u);
    EXPECT_EQ(watcher->Stops(), 1);
    clock->Advance(500ms);
    ASSERT_TRUE(rebuilds.WaitFor(2));
    ASSERT_TRUE(watcher->WaitForWatches(3));
  }
  EXPECT_EQ(rebuilds.Count(), 2);
  EXPECT_EQ(foldersAsked.load(), 3);
  EXPECT_EQ(watcher->Stops(), 3);  // the last watch ends with the object
}

TEST(CatalogWatch, WatchedFoldersCoverSubfoldersAndMissingOnes) {
  TempDir dir;
  ::mkdir((dir / "a").c_str(), 0755);
  ::mkdir((dir / "a/sub").c_str(), 0755);
  ::symlink((dir / "a").c_str(), (dir / "a/sub/loop").c_str());
  EXPECT_EQ(WatchedFolders({dir / "a", dir / "missing"}),
            (std::vector<std::string>{dir / "a", dir / "a/sub", dir / "missing"}));
}

}  // namespace
}  // namespace qev::desktop
