#include "apps/desktop/linux/pim/calendar_source.h"
#include "apps/desktop/linux/pim/contacts_source.h"
#include "apps/desktop/linux/pim/eds.h"
#include "apps/desktop/linux/pim/reminders_source.h"

namespace qev::desktop {

DesktopPim NewDesktopPim(std::shared_ptr<ports::Permissions> perms,
                         std::function<void(std::string_view)>) {
  return {.Calendar = std::make_shared<calendarSrc>(perms),
          .Contacts = std::make_shared<contactsSrc>(perms),
          .Reminders = std::make_shared<remindersSrc>(perms)};
}

}  // namespace qev::desktop
