#include "apps/desktop/shell/page_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qev::desktop {
namespace {

// Hands over everything the page would take, each finished at once.
std::vector<std::string> drain(PageQueue& q) {
  std::vector<std::string> got;
  while (auto s = q.Next()) {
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
