#pragma once

// The calendar, reminders and contacts sources of the desktop. Built with Evolution Data Server,
// they read the desktop's own calendars, task lists and address books; without it (or without
// a session bus) they are the permission-only sources that hold nothing.

#include <functional>
#include <memory>
#include <string_view>

#include "contrib/calendar/calendar.h"
#include "contrib/contacts/contacts.h"
#include "contrib/reminders/reminders.h"
#include "ports/host.h"

namespace qev::desktop {

struct DesktopPim {
  std::shared_ptr<contrib::calendar::Source> Calendar;
  std::shared_ptr<contrib::contacts::Source> Contacts;
  std::shared_ptr<contrib::reminders::Source> Reminders;
};

// Starts connecting at once, off the calling thread; the sources answer from what has arrived.
// perms answers every permission other than the three; log takes one line.
DesktopPim NewDesktopPim(std::shared_ptr<ports::Permissions> perms,
                         std::function<void(std::string_view)> log);

}  // namespace qev::desktop
