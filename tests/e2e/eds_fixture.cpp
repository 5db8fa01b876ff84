// Test fixture for the desktop's calendar, tasks and contacts: fills the local "Personal"
// calendar, task list and address book of a private Evolution Data Server, or prints the open
// tasks. Run inside a private session bus only.
//
//   qev_eds_fixture fill   one-off meeting, weekly event, all-day event, two tasks, three people
//   qev_eds_fixture many N N one-hour events spread over the week ahead
//   qev_eds_fixture task T adds an open task titled T, due in an hour
//   qev_eds_fixture newcal T  a new local calendar holding one event titled T, in half an hour
//   qev_eds_fixture tasks  the open tasks, one a line: summary TAB due (seconds since the epoch
//                          or "-")

#include <libebook/libebook.h>
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

int fail(const char* what, GError* err) {
  std::fprintf(stderr, "eds fixture: %s: %s\n", what, err ? err->message : "failed");
  if (err) g_error_free(err);
  return 1;
}

ECalClient* connectCal(ESourceRegistry* reg, ECalClientSourceType type, GError** err) {
  ESource* src = type == E_CAL_CLIENT_SOURCE_TYPE_EVENTS
                     ? e_source_registry_ref_builtin_calendar(reg)
                     : e_source_registry_ref_builtin_task_list(reg);
  auto* client = reinterpret_cast<ECalClient*>(
      e_cal_client_connect_sync(src, type, static_cast<guint32>(-1), nullptr, err));
  g_object_unref(src);
  return client;
}

bool addEvent(ECalClient* client, const std::string& ics, GError** err) {
  ICalComponent* comp = i_cal_component_new_from_string(ics.c_str());
  if (!comp) return false;
  gchar* uid = nullptr;
  bool ok =
      e_cal_client_create_object_sync(client, comp, E_CAL_OPERATION_FLAG_NONE, &uid, nullptr, err);
  g_free(uid);
  g_object_unref(comp);
  return ok;
}

std::string utcStamp(time_t t) {
  char buf[32];
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

std::string dateStamp(time_t t, const char* fmt) {
  char buf[32];
  std::tm tm{};
  localtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, fmt, &tm);
  return buf;
}

int fill(ESourceRegistry* reg) {
  GError* err = nullptr;
  const time_t now = std::time(nullptr);
  ECalClient* cal = connectCal(reg, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, &err);
  if (!cal) return fail("calendar", err);
  const std::string tokyo =
      "BEGIN:VTIMEZONE\nTZID:Asia/Tokyo\nBEGIN:STANDARD\nDTSTART:19700101T000000\n"
      "TZOFFSETFROM:+0900\nTZOFFSETTO:+0900\nTZNAME:JST\nEND:STANDARD\nEND:VTIMEZONE\n";
  // A zoned weekly event whose first time has passed: only its expansion is in the week ahead,
  // five days from now at 18:00 in Tokyo, 09:00 UTC.
  const std::string weekly =
      "BEGIN:VEVENT\nUID:fixture-weekly\nSUMMARY:Team sync\n" +
      std::string("DTSTART;TZID=Asia/Tokyo:") + dateStamp(now - 2 * 86400, "%Y%m%dT180000") +
      "\nDTEND;TZID=Asia/Tokyo:" + dateStamp(now - 2 * 86400, "%Y%m%dT183000") +
      "\nRRULE:FREQ=WEEKLY;COUNT=10\nEND:VEVENT\n";
  ICalTimezone* zone = i_cal_timezone_new();
  ICalComponent* vtz = i_cal_component_new_from_string(tokyo.c_str());
  i_cal_timezone_set_component(zone, vtz);
  if (!e_cal_client_add_timezone_sync(cal, zone, nullptr, &err)) return fail("timezone", err);
  g_object_unref(vtz);
  g_object_unref(zone);
  const std::string meeting =
      "BEGIN:VEVENT\nUID:fixture-meeting\nSUMMARY:Design review\nDTSTART:" + utcStamp(now + 3600) +
      "\nDTEND:" + utcStamp(now + 7200) +
      "\nLOCATION:https://meet.example.com/abc-defg\nEND:VEVENT\n";
  const std::string allDay = "BEGIN:VEVENT\nUID:fixture-allday\nSUMMARY:Company holiday\n" +
                             std::string("DTSTART;VALUE=DATE:") + dateStamp(now, "%Y%m%d") +
                             "\nDTEND;VALUE=DATE:" + dateStamp(now + 86400, "%Y%m%d") +
                             "\nEND:VEVENT\n";
  for (const auto& ics : {meeting, weekly, allDay})
    if (!addEvent(cal, ics, &err)) return fail("event", err);
  g_object_unref(cal);

  ECalClient* tasks = connectCal(reg, E_CAL_CLIENT_SOURCE_TYPE_TASKS, &err);
  if (!tasks) return fail("task list", err);
  const std::string first = "BEGIN:VTODO\nUID:fixture-task-1\nSUMMARY:Water the plants\nDUE:" +
                            utcStamp(now + 2 * 86400) + "\nEND:VTODO\n";
  const std::string second = "BEGIN:VTODO\nUID:fixture-task-2\nSUMMARY:Book flights\nEND:VTODO\n";
  for (const auto& ics : {first, second})
    if (!addEvent(tasks, ics, &err)) return fail("task", err);
  g_object_unref(tasks);

  ESource* src = e_source_registry_ref_builtin_address_book(reg);
  auto* book = reinterpret_cast<EBookClient*>(
      e_book_client_connect_sync(src, static_cast<guint32>(-1), nullptr, &err));
  g_object_unref(src);
  if (!book) return fail("address book", err);
  const char* cards[] = {
      "BEGIN:VCARD\nVERSION:3.0\nFN:Ann Example\nN:Example;Ann;;;\nEMAIL:ann@example.com\n"
      "TEL:+1 555 0100\nEND:VCARD",
      "BEGIN:VCARD\nVERSION:3.0\nFN:Bob Sample\nN:Sample;Bob;;;\nEMAIL:bob@example.org\n"
      "ORG:Sample Co\nEND:VCARD",
      "BEGIN:VCARD\nVERSION:3.0\nFN:Carol Test\nN:Test;Carol;;;\nTEL:+44 20 7946 0000\nEND:VCARD",
  };
  for (const char* card : cards) {
    EContact* c = e_contact_new_from_vcard(card);
    gchar* uid = nullptr;
    bool ok =
        e_book_client_add_contact_sync(book, c, E_BOOK_OPERATION_FLAG_NONE, &uid, nullptr, &err);
    g_free(uid);
    g_object_unref(c);
    if (!ok) return fail("contact", err);
  }
  g_object_unref(book);
  return 0;
}

int fillMany(ESourceRegistry* reg, int n) {
  GError* err = nullptr;
  ECalClient* cal = connectCal(reg, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, &err);
  if (!cal) return fail("calendar", err);
  const time_t now = std::time(nullptr);
  for (int i = 0; i < n; i++) {
    const time_t start = now + 600 + static_cast<time_t>(i) * (7 * 86400 - 7200) / n;
    const std::string ics = "BEGIN:VEVENT\nUID:fixture-many-" + std::to_string(i) +
                            "\nSUMMARY:Event " + std::to_string(i) +
                            "\nDTSTART:" + utcStamp(start) + "\nDTEND:" + utcStamp(start + 3600) +
                            "\nLOCATION:Room " + std::to_string(i % 9) + "\nEND:VEVENT\n";
    if (!addEvent(cal, ics, &err)) return fail("event", err);
  }
  g_object_unref(cal);
  return 0;
}

int addTask(ESourceRegistry* reg, const std::string& title) {
  GError* err = nullptr;
  ECalClient* tasks = connectCal(reg, E_CAL_CLIENT_SOURCE_TYPE_TASKS, &err);
  if (!tasks) return fail("task list", err);
  const std::string ics = "BEGIN:VTODO\nUID:fixture-added\nSUMMARY:" + title +
                          "\nDUE:" + utcStamp(std::time(nullptr) + 3600) + "\nEND:VTODO\n";
  const bool ok = addEvent(tasks, ics, &err);
  g_object_unref(tasks);
  return ok ? 0 : fail("task", err);
}

int newCalendar(ESourceRegistry* reg, const std::string& title) {
  GError* err = nullptr;
  ESource* src = e_source_new(nullptr, nullptr, &err);
  if (!src) return fail("source", err);
  e_source_set_parent(src, "local-stub");
  e_source_set_display_name(src, "Work");
  e_source_backend_set_backend_name(
      E_SOURCE_BACKEND(e_source_get_extension(src, E_SOURCE_EXTENSION_CALENDAR)), "local");
  if (!e_source_registry_commit_source_sync(reg, src, nullptr, &err)) return fail("commit", err);
  auto* cal = reinterpret_cast<ECalClient*>(e_cal_client_connect_sync(
      src, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1), nullptr, &err));
  g_object_unref(src);
  if (!cal) return fail("new calendar", err);
  const time_t now = std::time(nullptr);
  const std::string ics = "BEGIN:VEVENT\nUID:fixture-work\nSUMMARY:" + title +
                          "\nDTSTART:" + utcStamp(now + 1800) + "\nDTEND:" + utcStamp(now + 3600) +
                          "\nEND:VEVENT\n";
  const bool ok = addEvent(cal, ics, &err);
  g_object_unref(cal);
  return ok ? 0 : fail("event", err);
}

int printTasks(ESourceRegistry* reg) {
  GError* err = nullptr;
  ECalClient* tasks = connectCal(reg, E_CAL_CLIENT_SOURCE_TYPE_TASKS, &err);
  if (!tasks) return fail("task list", err);
  GSList* comps = nullptr;
  if (!e_cal_client_get_object_list_as_comps_sync(tasks, "(not (is-completed?))", &comps, nullptr,
                                                  &err)) {
    return fail("tasks", err);
  }
  for (GSList* l = comps; l; l = l->next) {
    ICalComponent* ic = e_cal_component_get_icalcomponent(static_cast<ECalComponent*>(l->data));
    ICalTime* due = i_cal_component_get_due(ic);
    std::string when = "-";
    if (due && !i_cal_time_is_null_time(due)) {
      ICalTimezone* z = i_cal_time_get_timezone(due);
      if (!z) z = i_cal_timezone_get_utc_timezone();
      when = std::to_string(i_cal_time_as_timet_with_zone(due, z));
    }
    if (due) g_object_unref(due);
    std::printf("%s\t%s\n", i_cal_component_get_summary(ic), when.c_str());
  }
  g_slist_free_full(comps, g_object_unref);
  g_object_unref(tasks);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what != "fill" && what != "tasks" &&
      !((what == "many" || what == "task" || what == "newcal") && argc > 2)) {
    std::fprintf(stderr, "usage: qev_eds_fixture fill|many N|task T|newcal T|tasks\n");
    return 2;
  }
  GError* err = nullptr;
  ESourceRegistry* reg = e_source_registry_new_sync(nullptr, &err);
  if (!reg) return fail("registry", err);
  const int rc = what == "fill"     ? fill(reg)
                 : what == "many"   ? fillMany(reg, std::atoi(argv[2]))
                 : what == "task"   ? addTask(reg, argv[2])
                 : what == "newcal" ? newCalendar(reg, argv[2])
                                    : printTasks(reg);
  g_object_unref(reg);
  return rc;
}
