#pragma once

// The desktop's calendar source: it asks the permissions service for "calendar" and holds no
// events yet.

#include <memory>

#include "contrib/calendar/calendar.h"
#include "ports/host.h"

namespace qev::desktop {

class calendarSrc final : public contrib::calendar::Source {
 public:
  explicit calendarSrc(std::shared_ptr<ports::Permissions> perms) : perms(std::move(perms)) {}
  bool Authorized() override;
  std::vector<contrib::calendar::Event> EventsForward(const kernel::Context& ctx,
                                                      int days) override;
  Expected<std::optional<contrib::calendar::Meeting>> NextMeeting(
      const kernel::Context& ctx) override;
  bool RequestAccess(const kernel::Context& ctx) override;

 private:
  std::shared_ptr<ports::Permissions> perms;  // may be absent
};

}  // namespace qev::desktop
