#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "apps/desktop/linux/pim/calendar_source.h"
#include "apps/desktop/linux/pim/contacts_source.h"

namespace qev::desktop {
namespace {

// Grants what it is asked for when told to; records the requests.
class FakePerms final : public ports::Permissions {
 public:
  explicit FakePerms(bool grantOnRequest) : grant_(grantOnRequest) {}
  void Request(const ports::PermName& name) override {
    std::lock_guard lock(mu_);
    requested_.push_back(name);
    if (grant_) granted_[name] = true;
  }
  bool State(const ports::PermName& name) override {
    std::lock_guard lock(mu_);
    return granted_[name];
  }
  std::vector<std::string> Requested() {
    std::lock_guard lock(mu_);
    return requested_;
  }

 private:
  const bool grant_;
  std::mutex mu_;
  std::map<std::string, bool> granted_;
  std::vector<std::string> requested_;
};

TEST(PersonalDataSources, AskThePermissionsServiceAndHoldNoData) {
  const kernel::Context ctx;
  auto perms = std::make_shared<FakePerms>(true);
  calendarSrc cal(perms);
  contactsSrc people(perms);
  EXPECT_FALSE(cal.Authorized());
  EXPECT_FALSE(people.Authorized());
  EXPECT_TRUE(cal.RequestAccess(ctx));
  EXPECT_TRUE(cal.Authorized());
  EXPECT_FALSE(people.Authorized());  // each source asks for its own permission
  EXPECT_TRUE(people.RequestAccess(ctx));
  EXPECT_TRUE(people.Authorized());
  EXPECT_EQ(perms->Requested(), (std::vector<std::string>{"calendar", "contacts"}));
  EXPECT_TRUE(cal.EventsForward(ctx, 7).empty());
  EXPECT_EQ(cal.NextMeeting(ctx).value(), std::nullopt);
  EXPECT_TRUE(people.Search(ctx, "ann", 8).empty());

  auto refusing = std::make_shared<FakePerms>(false);
  EXPECT_FALSE(calendarSrc(refusing).RequestAccess(ctx));
  EXPECT_FALSE(contactsSrc(refusing).RequestAccess(ctx));

  calendarSrc noCal(nullptr);
  contactsSrc noPeople(nullptr);
  EXPECT_FALSE(noCal.Authorized());
  EXPECT_FALSE(noCal.RequestAccess(ctx));
  EXPECT_FALSE(noPeople.Authorized());
  EXPECT_FALSE(noPeople.RequestAccess(ctx));
}

}  // namespace
}  // namespace qev::desktop
