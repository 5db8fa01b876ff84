#include "apps/desktop/linux/pim/reminders_source.h"

namespace qev::desktop {

namespace {
const ports::PermName permission = "reminders";
}  // namespace

Status remindersSrc::Add(const std::string&, std::optional<contrib::reminders::Time>) {
  return Fail("No task list to add to");
}

bool remindersSrc::Authorized() {
  return perms_ && perms_->State(permission);
}

bool remindersSrc::Complete(const std::string&) {
  return false;
}

bool remindersSrc::Delete(const std::string&) {
  return false;
}

std::vector<contrib::reminders::Item> remindersSrc::Incomplete(const kernel::Context&) {
  return {};
}

bool remindersSrc::RequestAccess(const kernel::Context&) {
  if (!perms_) return false;
  perms_->Request(permission);
  return perms_->State(permission);
}

bool remindersSrc::SetDue(const std::string&, std::optional<contrib::reminders::Time>) {
  return false;
}

}  // namespace qev::desktop
