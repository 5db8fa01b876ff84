#include "apps/desktop/host/heap_trim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "tests/support/support.h"

namespace qev::desktop {
namespace {

using namespace std::chrono_literals;

struct Counter {
  std::mutex mu;
  std::condition_variable cv;
  int n = 0;
  void Add() {
    std::lock_guard lock(mu);
    ++n;
    cv.notify_all();
  }
  bool WaitFor(int want) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, testing::safetyLimit, [&] { return n >= want; });
  }
  int Get() {
    std::lock_guard lock(mu);
    return n;
  }
};

TEST(HeapTrim, TrimsOnceAfterQuietFollowingWork) {
  auto clock = std::make_shared<testing::ManualClock>();
  Counter trims;
  HeapTrim trim(clock, 2s, [&] { trims.Add(); });
  // Nothing happened yet: nothing waits.
  EXPECT_EQ(clock->Pending(), 0u);

  trim.Poke();
  ASSERT_TRUE(clock->WaitForTimers(1));
  // A poke during the wait: the quiet starts again from the next wait.
  trim.Poke();
  clock->Advance(2s);
  ASSERT_TRUE(clock->WaitForTimers(1));
  EXPECT_EQ(trims.Get(), 0);
  clock->Advance(2s);
  ASSERT_TRUE(trims.WaitFor(1));

  // Quiet again after the trim: nothing waits until more work.
  EXPECT_EQ(clock->Pending(), 0u);
  trim.Poke();
  trim.Poke();
  ASSERT_TRUE(clock->WaitForTimers(1));
  clock->Advance(2s);
  ASSERT_TRUE(trims.WaitFor(2));
  EXPECT_EQ(trims.Get(), 2);
}

TEST(HeapTrim, StopsWhileWaiting) {
  auto clock = std::make_shared<testing::ManualClock>();
  std::atomic<int> trims = 0;
  {
    HeapTrim trim(clock, 2s, [&] { ++trims; });
    trim.Poke();
    ASSERT_TRUE(clock->WaitForTimers(1));
  }  // joins without the timer firing
  EXPECT_EQ(trims.load(), 0);
}

}  // namespace
}  // namespace qev::desktop
