// The desktop-data sources against a real data server. It writes to the default task list, so
// it runs only when QEV_EDS_TEST_BUS is set, on a private bus with a private home, as
// scripts/eds_unit_test.sh runs it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "apps/desktop/host/eds.h"

namespace qev::desktop {
namespace {

bool listed(const std::vector<contrib::reminders::Item>& items, const std::string& title) {
  return std::any_of(items.begin(), items.end(), [&](const auto& i) { return i.Title == title; });
}

const contrib::reminders::Item* find(const std::vector<contrib::reminders::Item>& items,
                                     const std::string& title) {
  for (const auto& i : items)
    if (i.Title == title) return &i;
  return nullptr;
}

TEST(EdsSource, TasksAddedCompletedRedatedAndDeleted) {
  if (!std::getenv("QEV_EDS_TEST_BUS")) GTEST_SKIP() << "needs a private data server";
  DesktopPim pim = NewDesktopPim(nullptr, nullptr);
  kernel::Context ctx;
  const auto due = std::chrono::system_clock::from_time_t(1'900'000'000);

  // A change waits for the connection, so no polling is needed.
  ASSERT_TRUE(pim.Reminders->Add("first task", due));
  ASSERT_TRUE(pim.Reminders->Add("second task", std::nullopt));
  EXPECT_TRUE(pim.Reminders->Authorized());
  auto items = pim.Reminders->Incomplete(ctx);
  const auto* first = find(items, "first task");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Due, due);
  ASSERT_TRUE(listed(items, "second task"));
  const std::string firstID = first->ID;
  const std::string secondID = find(items, "second task")->ID;

  ASSERT_TRUE(pim.Reminders->Complete(firstID));
  EXPECT_FALSE(listed(pim.Reminders->Incomplete(ctx), "first task"));

  ASSERT_TRUE(pim.Reminders->SetDue(secondID, due + std::chrono::hours(1)));
  items = pim.Reminders->Incomplete(ctx);
  ASSERT_NE(find(items, "second task"), nullptr);
  EXPECT_EQ(find(items, "second task")->Due, due + std::chrono::hours(1));
  ASSERT_TRUE(pim.Reminders->SetDue(secondID, std::nullopt));
  EXPECT_EQ(find(pim.Reminders->Incomplete(ctx), "second task")->Due, std::nullopt);

  ASSERT_TRUE(pim.Reminders->Delete(secondID));
  EXPECT_FALSE(listed(pim.Reminders->Incomplete(ctx), "second task"));
  // Unknown ids fail rather than claim success.
  EXPECT_FALSE(pim.Reminders->Complete(secondID));
  EXPECT_FALSE(pim.Reminders->Delete("no list\nno task"));
}

TEST(EdsSource, StopsWhileStillConnecting) {
  // Made and dropped at once: the connection thread is ended mid-way, with or without a bus.
  for (int i = 0; i < 3; i++) {
    DesktopPim pim = NewDesktopPim(nullptr, nullptr);
  }
  SUCCEED();
}

}  // namespace
}  // namespace qev::desktop
