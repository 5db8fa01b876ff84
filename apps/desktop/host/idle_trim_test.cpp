#include "apps/desktop/host/idle_trim.h"

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "tests/support/support.h"

namespace qev::desktop {
namespace {

using namespace std::chrono_literals;
using qev::testing::ManualClock;
using qev::testing::safetyLimit;

class Trims {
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

// One trim per burst of work, once it has been quiet; none while idle or mid-burst.
TEST(IdleTrim, TrimsOnceAfterEachBurstOfWork) {
  auto clock = std::make_shared<ManualClock>();
  Trims trims;
  IdleTrim trimmer(
      clock, [&] { trims.Add(); }, 2s);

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

// Ending while a quiet time runs waits for nothing.
TEST(IdleTrim, EndsWhileWaiting) {
  auto clock = std::make_shared<ManualClock>();
  int trims = 0;
  {
    IdleTrim trimmer(
        clock, [&] { ++trims; }, 2s);
    trimmer.Poke();
    ASSERT_TRUE(clock->WaitForTimers(1));
  }
  EXPECT_EQ(trims, 0);
}

}  // namespace
}  // namespace qev::desktop
