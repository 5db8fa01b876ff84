#include "kernel/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "tests/support/support.h"

namespace qev::kernel {
namespace {

using namespace std::chrono_literals;

TEST(WithTimeout, EndsAtTheDeadlineOrEarlierAndNeverLater) {
  testing::ManualClock clock;
  Context background;

  // Ends once the time has passed, not before.
  auto [ctx, cancel] = WithTimeout(background, clock, 2s);
  clock.Advance(1999ms);
  EXPECT_FALSE(ctx.Done());
  clock.Advance(1ms);
  EXPECT_TRUE(ctx.Done());
  EXPECT_EQ(clock.Pending(), 0u);

  // Cancelled first: ends at once, and its timer goes with it.
  auto [early, cancelEarly] = WithTimeout(background, clock, 2s);
  EXPECT_EQ(clock.Pending(), 1u);
  cancelEarly();
  EXPECT_TRUE(early.Done());
  EXPECT_EQ(clock.Pending(), 0u);

  // The parent's end reaches it; the timer's later firing changes nothing.
  auto [parent, cancelParent] = background.WithCancel();
  auto [child, cancelChild] = WithTimeout(parent, clock, 2s);
  cancelParent();
  EXPECT_TRUE(child.Done());
  clock.Advance(5s);
  EXPECT_TRUE(child.Done());

  // Already over.
  auto [over, cancelOver] = WithTimeout(background, clock, 0s);
  EXPECT_TRUE(over.Done());
}

TEST(AfterFunc, CallsOnceInDeadlineOrderUnlessStopped) {
  testing::ManualClock clock;
  std::vector<int> calls;
  (void)clock.AfterFunc(3s, [&] { calls.push_back(3); });
  (void)clock.AfterFunc(1s, [&] { calls.push_back(1); });
  auto stop = clock.AfterFunc(2s, [&] { calls.push_back(2); });
  stop();
  clock.Advance(10s);
  clock.Advance(10s);
  EXPECT_EQ(calls, (std::vector<int>{1, 3}));

  // The system clock, with no wait: a call already due runs before AfterFunc returns.
  RealClock real;
  std::atomic<int> ran = 0;
  (void)real.AfterFunc(0s, [&] { ++ran; });
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace qev::kernel
