#include "apps/desktop/linux/after_quiet.h"

#include <gtest/gtest.h>

#include "tests/support/support.h"

namespace qev::desktop {
namespace {

using namespace std::chrono_literals;
using qev::testing::Counter;
using qev::testing::ManualClock;

// One run per burst of pokes, once it has been quiet; none while idle or mid-burst.
TEST(AfterQuiet, RunsOnceAfterEachBurst) {
  auto clock = std::make_shared<ManualClock>();
  Counter runs;
  AfterQuiet after(clock, 2s, [&](const kernel::Context&) { runs.Add(); });

  clock->Advance(1h);  // idle from the start: nothing to do
  EXPECT_EQ(runs.Count(), 0);

  after.Poke();
  ASSERT_TRUE(clock->WaitForTimers(1));
  clock->Advance(1500ms);
  after.Poke();  // typing goes on: the quiet time starts again
  clock->Advance(500ms);
  ASSERT_TRUE(clock->WaitForTimers(1));
  EXPECT_EQ(runs.Count(), 0);
  clock->Advance(2s);
  ASSERT_TRUE(runs.WaitFor(1));

  clock->Advance(1h);
  EXPECT_EQ(runs.Count(), 1);

  after.Poke();
  ASSERT_TRUE(clock->WaitForTimers(1));
  clock->Advance(2s);
  ASSERT_TRUE(runs.WaitFor(2));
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
