#include "apps/desktop/host/after_quiet.h"

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "tests/support/support.h"

namespace qev::desktop {
namespace {

using namespace std::chrono_literals;
using qev::testing::ManualClock;
using qev::testing::safetyLimit;

class Runs {
 public:
  void Add() {
    {
      std::lock_guard lock(mu_);
      ++n_;
    }
    cv_.notify_all();
  }
  bool WaitFor(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, safetyLimit, [&] { return n_ >= n; });
  }
  int Count() {
    std::lock_guard lock(mu_);
    return n_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int n_ = 0;
};

// One run per burst of pokes, once it has been quiet; none while idle or mid-burst.
TEST(AfterQuiet, RunsOnceAfterEachBurst) {
  auto clock = std::make_shared<ManualClock>();
  Runs trims;
  AfterQuiet trimmer(clock, 2s, [&](const kernel::Context&) { trims.Add(); });

  clock->Advance(1h);  // idle from the start: nothing to give back
  EXPECT_EQ(trims.Count(), 0);

  trimmer.Poke();
  ASSERT_TRUE(clock->WaitForTimers(1));
  clock->Advance(1500ms);
  trimmer.Poke();  // typing goes on: the quiet time starts again
  clock->Advance(500ms);
  ASSERT_TRUE(clock->WaitForTimers(1));
  EXPECT_EQ(trims.Count(), 0);
  clock->Advance(2s);
  ASSERT_TRUE(trims.WaitFor(1));

  clock->Advance(1h);
  EXPECT_EQ(trims.Count(), 1);

  trimmer.Poke();
  ASSERT_TRUE(clock->WaitForTimers(1));
  clock->Advance(2s);
  ASSERT_TRUE(trims.WaitFor(2));
}

// Ending while a quiet time runs waits for nothing, and a poker kept past the end does nothing.
TEST(AfterQuiet, EndsWhileWaiting) {
  auto clock = std::make_shared<ManualClock>();
  int runs = 0;
  std::function<void()> poke;
  {
    AfterQuiet after(clock, 2s, [&](const kernel::Context&) { ++runs; });
    poke = after.Poker();
    poke();
    ASSERT_TRUE(clock->WaitForTimers(1));
  }
  poke();
  clock->Advance(1h);
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace qev::desktop
