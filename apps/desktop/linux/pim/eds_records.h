#pragma once

// Between the data server's objects and the providers' records: the clients
// of calendars, task lists and address books, what is read from them and how a task is
// changed. For the data-server sources of this folder only.

#include <libebook/libebook.h>
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/desktop/linux/glib_ptr.h"
#include "apps/desktop/linux/pim/eds_match.h"
#include "contrib/calendar/calendar.h"
#include "contrib/contacts/contacts.h"
#include "contrib/reminders/reminders.h"

namespace qev::desktop::eds {

namespace cal = contrib::calendar;
namespace rem = contrib::reminders;
namespace con = contrib::contacts;

std::string str(const char* s);

// The local zone: $TZ first, as the library's own guess reads only the system setting.
ICalTimezone* localZone();

// A calendar or task list the connection holds, with its live view.
struct calClient {
  std::string sourceUID;
  std::string title;
  Ref<ECalClient> client;
  Ref<ECalClientView> view;
};
// An address book the connection holds, with its live view.
struct bookClient {
  Ref<EBookClient> client;
  Ref<EBookClientView> view;
};

// Every contact, as the library's query says it.
std::string allContacts();

// The events of the calendars between start and end (seconds since the epoch), in order.
std::vector<cal::Event> readAgenda(const std::vector<calClient>& cals, time_t start, time_t end,
                                   ICalTimezone* zone, GCancellable* cancel);
// The open tasks of the lists, those due first, soonest first.
std::vector<rem::Item> readOpenTasks(const std::vector<calClient>& lists, ICalTimezone* zone,
                                     GCancellable* cancel);
std::vector<PersonEntry> readPeople(const std::vector<bookClient>& books, GCancellable* cancel);

// A task's id is its list's source id and its own, a line break apart.
std::pair<std::string, std::string> splitID(const std::string& id);
Ref<ICalTime> utcTime(rem::Time t);
// Replaces the task's due time; none removes it.
void setDue(ICalComponent* comp, std::optional<rem::Time> due);
// Completed now, and fully.
void markCompleted(ICalComponent* comp);

}  // namespace qev::desktop::eds
