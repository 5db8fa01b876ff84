#include "apps/desktop/linux/pim/calendar_source.h"

namespace qev::desktop {

bool calendarSrc::Authorized() {
  return perms && perms->State("calendar");
}

std::vector<contrib::calendar::Event> calendarSrc::EventsForward(const kernel::Context&, int) {
  return {};
}

Expected<std::optional<contrib::calendar::Meeting>> calendarSrc::NextMeeting(
    const kernel::Context&) {
  return std::optional<contrib::calendar::Meeting>();
}

bool calendarSrc::RequestAccess(const kernel::Context&) {
  if (!perms) return false;
  perms->Request("calendar");
  return perms->State("calendar");
}

}  // namespace qev::desktop
