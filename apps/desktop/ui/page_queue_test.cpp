#include "apps/desktop/ui/page_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace qev::desktop {
namespace {

// Hands over everything the page would take, each finished at once.
std::vector<std::string> drain(PageQueue& q, PageQueue::Clock::time_point now = {}) {
  std::vector<std::string> got;
  while (auto s = q.Next(now)) {
    got.push_back(s->text);
    q.Done(s->id);
  }
  return got;
}

TEST(PageQueue, ViewsWaitingForABusyPageMergeIntoTheNewest) {
  PageQueue q;
  q.Ready();
  q.Push("launcher:view", "v1");
  auto first = q.Next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text, "v1");
  // The page is still busy with v1: nothing more is handed over, and views merge meanwhile.
  for (int i = 2; i <= 500; ++i) q.Push("launcher:view", "v" + std::to_string(i));
  EXPECT_FALSE(q.Next());
  EXPECT_EQ(q.Waiting(), 1u);
  q.Done(first->id);
  EXPECT_EQ(drain(q), std::vector<std::string>{"v500"});
}

TEST(PageQueue, OtherEventsKeepTheirOrderAroundTheNewestView) {
  PageQueue q;
  q.Push("launcher:view", "v1");
  q.Push("onboarding:show", "o");
  q.Push("launcher:view", "v2");
  q.Push("analytics:profile", "a");
  q.Push("launcher:view", "v3");
  // Nothing goes to a page that has not loaded.
  EXPECT_FALSE(q.Next());
  q.Ready();
  EXPECT_EQ(drain(q), (std::vector<std::string>{"o", "a", "v3"}));
}

TEST(PageQueue, AReloadDropsWhatWasInFlightAndIgnoresItsLateAnswer) {
  PageQueue q;
  q.Ready();
  q.Push("launcher:view", "v1");
  auto lost = q.Next();
  ASSERT_TRUE(lost);
  q.Reset();
  q.Push("launcher:view", "v2");
  EXPECT_FALSE(q.Next());
  q.Ready();
  auto next = q.Next();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->text, "v2");
  // The old page answering late does not free the page that is busy with v2.
  q.Done(lost->id);
  q.Push("launcher:view", "v3");
  EXPECT_FALSE(q.Next());
  q.Done(next->id);
  EXPECT_EQ(drain(q), std::vector<std::string>{"v3"});
}

TEST(PageQueue, AProvisionalViewWaitsForItsReplacementOrItsTime) {
  using namespace std::chrono_literals;
  const PageQueue::Clock::time_point t0{};
  PageQueue q;
  q.Ready();
  // Replaced within its time: the page gets the newer View only.
  q.Push("launcher:view", "started", t0 + 25ms);
  EXPECT_FALSE(q.Next(t0 + 1ms));
  EXPECT_EQ(q.HeldUntil(), t0 + 25ms);
  q.Push("launcher:view", "rows");
  EXPECT_FALSE(q.HeldUntil());
  auto s = q.Next(t0 + 2ms);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->text, "rows");
  q.Done(s->id);
  // Not replaced: it goes once due; other events do not wait behind it.
  q.Push("launcher:view", "started again", t0 + 40ms);
  q.Push("panel:backdrop", "b");
  EXPECT_EQ(drain(q, t0 + 3ms), std::vector<std::string>{"b"});
  EXPECT_FALSE(q.Next(t0 + 39ms));
  EXPECT_EQ(q.Waiting(), 0u);
  s = q.Next(t0 + 40ms);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->text, "started again");
  // Due while the page is busy, it still merges with a View that comes before the page is free.
  q.Push("launcher:view", "held", t0 + 50ms);
  EXPECT_FALSE(q.Next(t0 + 60ms));
  q.Push("launcher:view", "newest");
  q.Done(s->id);
  EXPECT_EQ(drain(q), std::vector<std::string>{"newest"});
  // A page still loading gets a View held meanwhile once it is ready.
  q.Reset();
  q.Push("launcher:view", "while loading", t0 + 70ms);
  EXPECT_FALSE(q.Next(t0 + 80ms));
  q.Ready();
  EXPECT_EQ(drain(q, t0 + 70ms), std::vector<std::string>{"while loading"});
}

TEST(PageQueue, EventsOtherThanViewsAreBoundedOldestFirst) {
  PageQueue q;
  q.Push("launcher:view", "v");
  for (std::size_t i = 0; i < PageQueue::maxWaiting + 10; ++i) q.Push("e", std::to_string(i));
  q.Ready();
  auto got = drain(q);
  ASSERT_EQ(got.size(), PageQueue::maxWaiting);
  EXPECT_EQ(got.front(), "v");
  EXPECT_EQ(got[1], "11");
  EXPECT_EQ(got.back(), std::to_string(PageQueue::maxWaiting + 9));
}

}  // namespace
}  // namespace qev::desktop
