#include "apps/desktop/linux/pim/reminders_source.h"

#include <gtest/gtest.h>

namespace qev::desktop {
namespace {

// Grants what was requested; records the names asked about.
class grantingPerms final : public ports::Permissions {
 public:
  void Request(const ports::PermName& name) override {
    requested.push_back(name);
    granted = true;
  }
  bool State(const ports::PermName& name) override {
    asked.push_back(name);
    return granted;
  }
  bool granted = false;
  std::vector<std::string> requested, asked;
};

TEST(RemindersSource, AccessFollowsThePermissionAndNothingIsStored) {
  auto perms = std::make_shared<grantingPerms>();
  remindersSrc src(perms);
  EXPECT_FALSE(src.Authorized());
  EXPECT_TRUE(src.RequestAccess(kernel::Context()));
  EXPECT_TRUE(src.Authorized());
  EXPECT_EQ(perms->requested, std::vector<std::string>{"reminders"});
  EXPECT_EQ(perms->asked, (std::vector<std::string>{"reminders", "reminders", "reminders"}));

  auto added = src.Add("x", std::nullopt);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message, "No task list to add to");
  EXPECT_FALSE(src.Complete("x"));
  EXPECT_FALSE(src.Delete("x"));
  EXPECT_FALSE(src.SetDue("x", std::nullopt));
  EXPECT_TRUE(src.Incomplete(kernel::Context()).empty());

  remindersSrc none(nullptr);
  EXPECT_FALSE(none.Authorized());
  EXPECT_FALSE(none.RequestAccess(kernel::Context()));
}

}  // namespace
}  // namespace qev::desktop
