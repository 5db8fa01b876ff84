#include "apps/desktop/linux/pim/eds_records.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace qev::desktop::eds {

namespace {

ports::Time fromTimeT(time_t t) {
  return std::chrono::system_clock::from_time_t(t);
}

// Floating and date-only times are local; zoned ones carry their zone.
ports::Time toTime(ICalTime* t, ICalTimezone* local) {
  ICalTimezone* zone =
      i_cal_time_is_utc(t) ? i_cal_timezone_get_utc_timezone() : i_cal_time_get_timezone(t);
  if (!zone || i_cal_time_is_date(t)) zone = local;
  return fromTimeT(i_cal_time_as_timet_with_zone(t, zone));
}

// The meeting link: a conference property first, then the URL, the location and the
// description.
std::string meetingLink(ICalComponent* comp) {
  std::vector<std::string> places;
  for (Ref<ICalProperty> p(i_cal_component_get_first_property(comp, I_CAL_ANY_PROPERTY)); p;
       p.reset(i_cal_component_get_next_property(comp, I_CAL_ANY_PROPERTY))) {
    const std::string name = TakeText(i_cal_property_get_property_name(p.get()));
    if (name == "CONFERENCE" || name == "X-GOOGLE-CONFERENCE" ||
        name == "X-MICROSOFT-SKYPETEAMSMEETINGURL" || name == "X-MICROSOFT-ONLINEMEETINGURL") {
      places.push_back(TakeText(i_cal_property_get_value_as_string(p.get())));
    }
  }
  if (Ref<ICalProperty> p{i_cal_component_get_first_property(comp, I_CAL_URL_PROPERTY)})
    places.push_back(TakeText(i_cal_property_get_value_as_string(p.get())));
  places.push_back(str(i_cal_component_get_location(comp)));
  places.push_back(str(i_cal_component_get_description(comp)));
  return MeetingLink(places);
}

std::vector<std::string> attrValues(EContact* c, EContactField field) {
  std::vector<std::string> out;
  GList* attrs = e_contact_get_attributes(c, field);
  for (GList* l = attrs; l; l = l->next) {
    GText v(e_vcard_attribute_get_value(static_cast<EVCardAttribute*>(l->data)));
    if (v && *v) out.emplace_back(v.get());
  }
  g_list_free_full(attrs, reinterpret_cast<GDestroyNotify>(e_vcard_attribute_free));
  return out;
}

PersonEntry toEntry(EContact* c) {
  auto text = [c](EContactField f) {
    return str(static_cast<const char*>(e_contact_get_const(c, f)));
  };
  con::Person p;
  p.ID = text(E_CONTACT_UID);
  p.Name = text(E_CONTACT_FULL_NAME);
  if (p.Name.empty()) p.Name = text(E_CONTACT_FILE_AS);
  p.Organization = text(E_CONTACT_ORG);
  auto emails = attrValues(c, E_CONTACT_EMAIL);
  auto phones = attrValues(c, E_CONTACT_TEL);
  if (!emails.empty()) p.Email = emails.front();
  if (!phones.empty()) p.Phone = phones.front();
  return NewPersonEntry(std::move(p), emails, phones);
}

}  // namespace

std::string str(const char* s) {
  return s ? s : "";
}

ICalTimezone* localZone() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    std::string name = tz[0] == ':' ? tz + 1 : tz;
    if (auto* z = i_cal_timezone_get_builtin_timezone(name.c_str())) return z;
  }
  if (auto* z = e_cal_util_get_system_timezone()) return z;
  return i_cal_timezone_get_utc_timezone();
}

std::string allContacts() {
  EBookQuery* q = e_book_query_any_field_contains("");
  std::string out = TakeText(e_book_query_to_string(q));
  e_book_query_unref(q);
  return out;
}

std::vector<cal::Event> readAgenda(const std::vector<calClient>& cals, time_t start, time_t end,
                                   ICalTimezone* zone, GCancellable* cancel) {
  struct collect {
    std::vector<cal::Event>* out;
    const calClient* cal;
    ICalTimezone* zone;
  };
  std::vector<cal::Event> out;
  for (const auto& c : cals) {
    collect data{&out, &c, zone};
    e_cal_client_generate_instances_sync(
        c.client.get(), start, end, cancel,
        [](ICalComponent* comp, ICalTime* s, ICalTime* e, gpointer user, GCancellable*,
           GError**) -> gboolean {
          auto* d = static_cast<collect*>(user);
          cal::Event ev;
          ev.Start = toTime(s, d->zone);
          ev.End = toTime(e, d->zone);
          ev.AllDay = i_cal_time_is_date(s);
          if (ev.End < ev.Start) ev.End = ev.Start;
          ev.ID = d->cal->sourceUID + "." + str(i_cal_component_get_uid(comp)) + "." +
                  std::to_string(std::chrono::system_clock::to_time_t(ev.Start));
          ev.Title = str(i_cal_component_get_summary(comp));
          ev.Location = str(i_cal_component_get_location(comp));
          ev.CalendarTitle = d->cal->title;
          ev.MeetingURL = meetingLink(comp);
          d->out->push_back(std::move(ev));
          return TRUE;
        },
        &data);
  }
  std::stable_sort(out.begin(), out.end(), [](const cal::Event& a, const cal::Event& b) {
    if (a.Start != b.Start) return a.Start < b.Start;
    if (a.AllDay != b.AllDay) return a.AllDay;
    return a.Title < b.Title;
  });
  return out;
}

std::vector<rem::Item> readOpenTasks(const std::vector<calClient>& lists, ICalTimezone* zone,
                                     GCancellable* cancel) {
  std::vector<rem::Item> out;
  for (const auto& c : lists) {
    GSList* comps = nullptr;
    if (!e_cal_client_get_object_list_as_comps_sync(c.client.get(), "(not (is-completed?))", &comps,
                                                    cancel, nullptr)) {
      continue;
    }
    for (GSList* l = comps; l; l = l->next) {
      ICalComponent* ic = e_cal_component_get_icalcomponent(static_cast<ECalComponent*>(l->data));
      rem::Item item;
      item.ID = c.sourceUID + "\n" + str(i_cal_component_get_uid(ic));
      item.Title = str(i_cal_component_get_summary(ic));
      item.CalendarTitle = c.title;
      if (Ref<ICalProperty> p{i_cal_component_get_first_property(ic, I_CAL_DUE_PROPERTY)}) {
        Ref<ICalTime> due(i_cal_component_get_due(ic));
        if (due && !i_cal_time_is_null_time(due.get())) {
          ICalTimezone* z = nullptr;
          Ref<ICalParameter> tzid(
              i_cal_property_get_first_parameter(p.get(), I_CAL_TZID_PARAMETER));
          if (tzid && !i_cal_time_is_utc(due.get())) {
            e_cal_client_get_timezone_sync(c.client.get(), i_cal_parameter_get_tzid(tzid.get()), &z,
                                           cancel, nullptr);
            if (z) i_cal_time_set_timezone(due.get(), z);
          }
          item.Due = toTime(due.get(), zone);
        }
      }
      out.push_back(std::move(item));
    }
    g_slist_free_full(comps, g_object_unref);
  }
  std::stable_sort(out.begin(), out.end(), [](const rem::Item& a, const rem::Item& b) {
    if (a.Due.has_value() != b.Due.has_value()) return a.Due.has_value();
    if (a.Due != b.Due) return a.Due < b.Due;
    return a.Title < b.Title;
  });
  return out;
}

std::vector<PersonEntry> readPeople(const std::vector<bookClient>& books, GCancellable* cancel) {
  std::vector<PersonEntry> out;
  const std::string all = allContacts();
  for (const auto& b : books) {
    GSList* contacts = nullptr;
    if (!e_book_client_get_contacts_sync(b.client.get(), all.c_str(), &contacts, cancel, nullptr)) {
      continue;
    }
    for (GSList* l = contacts; l; l = l->next) out.push_back(toEntry(E_CONTACT(l->data)));
    g_slist_free_full(contacts, g_object_unref);
  }
  return out;
}

std::pair<std::string, std::string> splitID(const std::string& id) {
  const auto at = id.find('\n');
  if (at == std::string::npos) return {"", id};
  return {id.substr(0, at), id.substr(at + 1)};
}

Ref<ICalTime> utcTime(rem::Time t) {
  return Ref<ICalTime>(i_cal_time_new_from_timet_with_zone(
      std::chrono::system_clock::to_time_t(t), FALSE, i_cal_timezone_get_utc_timezone()));
}

void setDue(ICalComponent* comp, std::optional<rem::Time> due) {
  while (Ref<ICalProperty> p{i_cal_component_get_first_property(comp, I_CAL_DUE_PROPERTY)})
    i_cal_component_remove_property(comp, p.get());
  if (due) i_cal_component_set_due(comp, utcTime(*due).get());
}

void markCompleted(ICalComponent* comp) {
  i_cal_component_set_status(comp, I_CAL_STATUS_COMPLETED);
  while (
      Ref<ICalProperty> old{i_cal_component_get_first_property(comp, I_CAL_COMPLETED_PROPERTY)}) {
    i_cal_component_remove_property(comp, old.get());
  }
  Ref<ICalTime> now = utcTime(std::chrono::system_clock::now());
  i_cal_component_take_property(comp, i_cal_property_new_completed(now.get()));
  while (Ref<ICalProperty> old{
      i_cal_component_get_first_property(comp, I_CAL_PERCENTCOMPLETE_PROPERTY)}) {
    i_cal_component_remove_property(comp, old.get());
  }
  i_cal_component_take_property(comp, i_cal_property_new_percentcomplete(100));
}

}  // namespace qev::desktop::eds
