#include "apps/desktop/linux/pim/eds.h"

#include "apps/desktop/linux/pim/eds_match.h"

#include <libebook/libebook.h>
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kernel/text.h"

namespace qev::desktop {
namespace {

namespace cal = contrib::calendar;
namespace rem = contrib::reminders;
namespace con = contrib::contacts;
using namespace std::chrono_literals;

// A search waits at most this long for data that is still on its way.
constexpr auto searchWait = 300ms;
// A change asked for by a command waits at most this long.
constexpr auto writeWait = 3s;
// The agenda cache covers at least this many days ahead.
constexpr int minHorizon = 14;

template <class T>
struct unrefObj {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using gobj = std::unique_ptr<T, unrefObj<T>>;

struct errFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using gerr = std::unique_ptr<GError, errFree>;

std::string message(GError* e) {
  return e && e->message ? e->message : "unknown error";
}

std::string str(const char* s) {
  return s ? s : "";
}

std::string owned(gchar* s) {
  std::string out = str(s);
  g_free(s);
  return out;
}

// The local zone: $TZ first, as the library's own guess reads only the system setting.
ICalTimezone* localZone() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    std::string name = tz[0] == ':' ? tz + 1 : tz;
    if (auto* z = i_cal_timezone_get_builtin_timezone(name.c_str())) return z;
  }
  if (auto* z = e_cal_util_get_system_timezone()) return z;
  return i_cal_timezone_get_utc_timezone();
}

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
  for (gobj<ICalProperty> p(i_cal_component_get_first_property(comp, I_CAL_ANY_PROPERTY)); p;
       p.reset(i_cal_component_get_next_property(comp, I_CAL_ANY_PROPERTY))) {
    const std::string name = owned(i_cal_property_get_property_name(p.get()));
    if (name == "CONFERENCE" || name == "X-GOOGLE-CONFERENCE" ||
        name == "X-MICROSOFT-SKYPETEAMSMEETINGURL" || name == "X-MICROSOFT-ONLINEMEETINGURL") {
      places.push_back(owned(i_cal_property_get_value_as_string(p.get())));
    }
  }
  if (gobj<ICalProperty> p{i_cal_component_get_first_property(comp, I_CAL_URL_PROPERTY)})
    places.push_back(owned(i_cal_property_get_value_as_string(p.get())));
  places.push_back(str(i_cal_component_get_location(comp)));
  places.push_back(str(i_cal_component_get_description(comp)));
  return MeetingLink(places);
}

std::vector<std::string> attrValues(EContact* c, EContactField field) {
  std::vector<std::string> out;
  GList* attrs = e_contact_get_attributes(c, field);
  for (GList* l = attrs; l; l = l->next) {
    gchar* v = e_vcard_attribute_get_value(static_cast<EVCardAttribute*>(l->data));
    if (v && *v) out.emplace_back(v);
    g_free(v);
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

enum kind { kCal, kTasks, kBooks };

// The one owner of the connection: a thread with its own main context holds the registry, the
// clients and their live views; the views' change signals refresh the caches that searches
// read.
class hub {
 public:
  hub() : thread([this] { run(); }) {}
  ~hub() {
    g_cancellable_cancel(cancel.get());
    post([this] { g_main_loop_quit(loop); });
    // The loop may not have started yet; quitting is also checked when it does.
    {
      std::lock_guard lock(mu);
      stopping = true;
    }
    thread.join();
  }

  // Whether EDS answered and has a source of that kind; waits briefly while still connecting.
  bool has(kind k) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, searchWait, [this] { return connected; });
    return present[k];
  }

  std::vector<cal::Event> events(const kernel::Context& ctx, int days) {
    const auto now = std::chrono::system_clock::now();
    std::unique_lock lock(mu);
    if (days > horizon) {
      const int asked = days + minHorizon;
      post([this, asked] {
        {
          std::lock_guard l(mu);
          if (asked <= horizon) return;
          horizon = asked;
        }
        refreshEvents();
      });
      std::condition_variable_any& any = cvAny;
      any.wait_for(lock, ctx.Token(), searchWait, [&] { return builtDays >= days; });
    } else {
      cvAny.wait_for(lock, ctx.Token(), searchWait, [this] { return eventsReady; });
    }
    std::vector<cal::Event> out;
    const auto end = now + std::chrono::days(days);
    for (const auto& ev : agenda)
      if (ev.End > now && ev.Start < end) out.push_back(ev);
    return out;
  }

  // An error when the data server did not answer: the connection's thread stands still while
  // one of its calls waits on a server that stopped answering, and the agenda it holds may be
  // out of date; "no meeting" would then be a guess.
  Expected<std::optional<cal::Meeting>> nextMeeting(const kernel::Context& ctx) {
    const auto now = std::chrono::system_clock::now();
    if (!onThread([] { return true; }, searchWait)) {
      return Fail("calendar: the data server did not answer");
    }
    std::unique_lock lock(mu);
    if (!cvAny.wait_for(lock, ctx.Token(), searchWait, [this] { return eventsReady; })) {
      return Fail("calendar: the data server did not answer");
    }
    for (const auto& ev : agenda) {
      if (ev.MeetingURL.empty() || ev.AllDay || ev.End <= now) continue;
      if (ev.Start > now + 24h) break;
      return cal::Meeting{.Title = ev.Title, .URL = ev.MeetingURL, .Start = ev.Start};
    }
    return std::nullopt;
  }

  std::vector<rem::Item> tasks(const kernel::Context& ctx) {
    std::unique_lock lock(mu);
    cvAny.wait_for(lock, ctx.Token(), searchWait, [this] { return tasksReady; });
    return openTasks;
  }

  std::vector<con::Person> people(const kernel::Context& ctx, const std::string& query, int limit) {
    std::unique_lock lock(mu);
    cvAny.wait_for(lock, ctx.Token(), searchWait, [this] { return peopleReady; });
    return FindPeople(book, query, limit, ctx);
  }

  // Runs a change to a task on the connection's thread and waits for it and the refreshed list.
  bool write(std::function<bool()> change) {
    return onThread(
        [this, change = std::move(change)] {
          const bool ok = change();
          if (ok) refreshTasks();
          return ok;
        },
        writeWait);
  }

  // Runs work on the connection's thread and waits for it at most limit; false when it failed
  // or did not run in time.
  bool onThread(std::function<bool()> work, std::chrono::milliseconds limit) {
    struct job {
      std::mutex mu;
      std::condition_variable cv;
      std::optional<bool> done;
    };
    auto j = std::make_shared<job>();
    post([j, work = std::move(work)] {
      const bool ok = work();
      {
        std::lock_guard l(j->mu);
        j->done = ok;
      }
      j->cv.notify_all();
    });
    std::unique_lock lock(j->mu);
    return j->cv.wait_for(lock, limit, [&] { return j->done.has_value(); }) && *j->done;
  }

  // On the connection's thread only.
  bool addTask(const std::string& title, std::optional<rem::Time> due);
  bool changeTask(const std::string& id, const std::function<bool(ICalComponent*)>& edit);
  bool removeTask(const std::string& id);

 private:
  struct calClient {
    std::string sourceUID;
    std::string title;
    gobj<ECalClient> client;
    gobj<ECalClientView> view;
  };
  struct bookClient {
    gobj<EBookClient> client;
    gobj<EBookClientView> view;
  };
  struct signalTag {
    hub* self;
    kind k;
  };

  void post(std::function<void()> work) {
    g_main_context_invoke_full(
        ctx.get(), G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void run() {
    g_main_context_push_thread_default(ctx.get());
    loop = g_main_loop_new(ctx.get(), FALSE);
    connect();
    {
      std::lock_guard lock(mu);
      connected = true;
      if (!present[kCal]) eventsReady = true, builtDays = 1 << 20;
      if (!present[kTasks]) tasksReady = true;
      if (!present[kBooks]) peopleReady = true;
    }
    cv.notify_all();
    cvAny.notify_all();
    bool stop;
    {
      std::lock_guard lock(mu);
      stop = stopping;
    }
    // The agenda is computed from a moment: it moves on with the clock even when nothing
    // changes.
    GSource* tick = g_timeout_source_new_seconds(15 * 60);
    g_source_set_callback(
        tick,
        [](gpointer data) -> gboolean {
          static_cast<hub*>(data)->refreshEvents();
          return G_SOURCE_CONTINUE;
        },
        this, nullptr);
    g_source_attach(tick, ctx.get());
    if (!stop && !g_cancellable_is_cancelled(cancel.get())) g_main_loop_run(loop);
    g_source_destroy(tick);
    g_source_unref(tick);
    // The clients and views belong to this thread: they go before its context.
    if (reconnectTimer) {
      g_source_destroy(reconnectTimer);
      g_source_unref(reconnectTimer);
      reconnectTimer = nullptr;
    }
    dropClients();
    if (registry) g_signal_handlers_disconnect_by_data(registry.get(), this);
    registry.reset();
    while (g_main_context_iteration(ctx.get(), FALSE)) {
    }
    g_main_loop_unref(loop);
    g_main_context_pop_thread_default(ctx.get());
  }

  static bool busReachable() {
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return true;
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    return run && *run && g_file_test((std::string(run) + "/bus").c_str(), G_FILE_TEST_EXISTS);
  }

  // The registry reads the data server's settings, and GIO ends the process when their schema
  // is missing (a data-folder list without the system's schemas).
  static bool settingsInstalled() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return false;
    GSettingsSchema* schema =
        g_settings_schema_source_lookup(source, "org.gnome.evolution-data-server", TRUE);
    if (!schema) return false;
    g_settings_schema_unref(schema);
    return true;
  }

  void connect() {
    // Without a session bus, asking for one could start a bus of its own.
    if (!busReachable() || !settingsInstalled()) return;
    GError* raw = nullptr;
    registry.reset(e_source_registry_new_sync(cancel.get(), &raw));
    gerr err(raw);
    if (!registry) return;
    zone = localZone();
    // Calendars, lists and books that come, go, or are switched on or off: all are connected
    // again, shortly after the last such news.
    for (const char* sig :
         {"source-added", "source-removed", "source-enabled", "source-disabled"}) {
      g_signal_connect(registry.get(), sig,
                       G_CALLBACK(+[](ESourceRegistry*, ESource*, gpointer data) {
                         static_cast<hub*>(data)->sourcesChanged();
                       }),
                       this);
    }
    connectAll();
  }

  void connectAll() {
    connectCals(E_SOURCE_EXTENSION_CALENDAR, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, cals, kCal);
    connectCals(E_SOURCE_EXTENSION_TASK_LIST, E_CAL_CLIENT_SOURCE_TYPE_TASKS, taskLists, kTasks);
    connectBooks();
    refreshEvents();
    refreshTasks();
    refreshPeople();
  }

  void sourcesChanged() {
    if (reconnectTimer) g_source_destroy(reconnectTimer);
    if (reconnectTimer) g_source_unref(reconnectTimer);
    reconnectTimer = g_timeout_source_new(200);
    g_source_set_callback(
        reconnectTimer,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<hub*>(data);
          g_source_unref(self->reconnectTimer);
          self->reconnectTimer = nullptr;
          self->dropClients();
          self->connectAll();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(reconnectTimer, ctx.get());
  }

  // Signals first: nothing may reach this hub from a client or view on its way out.
  void dropClients() {
    for (auto* list : {&cals, &taskLists}) {
      for (auto& c : *list) {
        if (c.view)
          g_signal_handlers_disconnect_by_data(c.view.get(), &tags[list == &cals ? kCal : kTasks]);
        g_signal_handlers_disconnect_by_data(c.client.get(), &tags[list == &cals ? kCal : kTasks]);
      }
      list->clear();
    }
    for (auto& b : books) {
      if (b.view) g_signal_handlers_disconnect_by_data(b.view.get(), &tags[kBooks]);
      g_signal_handlers_disconnect_by_data(b.client.get(), &tags[kBooks]);
    }
    books.clear();
  }

  void connectCals(const char* ext, ECalClientSourceType type, std::vector<calClient>& out,
                   kind k) {
    GList* sources = e_source_registry_list_enabled(registry.get(), ext);
    for (GList* l = sources; l; l = l->next) {
      auto* source = static_cast<ESource*>(l->data);
      GError* raw = nullptr;
      gobj<ECalClient> client(reinterpret_cast<ECalClient*>(
          e_cal_client_connect_sync(source, type, static_cast<guint32>(-1), cancel.get(), &raw)));
      gerr err(raw);
      if (!client) continue;
      e_cal_client_set_default_timezone(client.get(), zone);
      watchDeath(G_OBJECT(client.get()), k);
      calClient c{.sourceUID = str(e_source_get_uid(source)),
                  .title = str(e_source_get_display_name(source)),
                  .client = std::move(client),
                  .view = nullptr};
      ECalClientView* view = nullptr;
      if (e_cal_client_get_view_sync(c.client.get(), "#t", &view, cancel.get(), nullptr)) {
        c.view.reset(view);
        e_cal_client_view_set_flags(view, E_CAL_CLIENT_VIEW_FLAGS_NONE, nullptr);
        watch(G_OBJECT(view), k);
        e_cal_client_view_start(view, nullptr);
      }
      out.push_back(std::move(c));
    }
    g_list_free_full(sources, g_object_unref);
    std::lock_guard lock(mu);
    present[k] = !out.empty();
  }

  void connectBooks() {
    GList* sources =
        e_source_registry_list_enabled(registry.get(), E_SOURCE_EXTENSION_ADDRESS_BOOK);
    for (GList* l = sources; l; l = l->next) {
      GError* raw = nullptr;
      gobj<EBookClient> client(reinterpret_cast<EBookClient*>(e_book_client_connect_sync(
          static_cast<ESource*>(l->data), static_cast<guint32>(-1), cancel.get(), &raw)));
      gerr err(raw);
      if (!client) continue;
      watchDeath(G_OBJECT(client.get()), kBooks);
      bookClient b{.client = std::move(client), .view = nullptr};
      EBookClientView* view = nullptr;
      if (e_book_client_get_view_sync(b.client.get(), allContacts().c_str(), &view, cancel.get(),
                                      nullptr)) {
        b.view.reset(view);
        e_book_client_view_set_flags(view, E_BOOK_CLIENT_VIEW_FLAGS_NONE, nullptr);
        watch(G_OBJECT(view), kBooks);
        e_book_client_view_start(view, nullptr);
      }
      books.push_back(std::move(b));
    }
    g_list_free_full(sources, g_object_unref);
    std::lock_guard lock(mu);
    present[kBooks] = !books.empty();
  }

  static std::string allContacts() {
    EBookQuery* q = e_book_query_any_field_contains("");
    gchar* s = e_book_query_to_string(q);
    std::string out = str(s);
    g_free(s);
    e_book_query_unref(q);
    return out;
  }

  void watch(GObject* view, kind k) {
    auto* tag = &tags[k];
    for (const char* sig : {"objects-added", "objects-modified", "objects-removed"}) {
      g_signal_connect(view, sig, G_CALLBACK(+[](GObject*, gpointer, gpointer data) {
                         auto* t = static_cast<signalTag*>(data);
                         t->self->changed(t->k);
                       }),
                       tag);
    }
  }

  // A backend that died takes its kind with it: its rows give way to the access row rather
  // than show data that can no longer change.
  void watchDeath(GObject* client, kind k) {
    g_signal_connect(client, "backend-died", G_CALLBACK(+[](GObject*, gpointer data) {
                       auto* t = static_cast<signalTag*>(data);
                       std::lock_guard lock(t->self->mu);
                       t->self->present[t->k] = false;
                     }),
                     &tags[k]);
  }

  // Changes come in bursts: one refresh shortly after the first.
  void changed(kind k) {
    if (pendingRefresh[k]) return;
    pendingRefresh[k] = true;
    GSource* s = g_timeout_source_new(50);
    g_source_set_callback(
        s,
        [](gpointer data) -> gboolean {
          auto* t = static_cast<signalTag*>(data);
          t->self->pendingRefresh[t->k] = false;
          if (t->k == kCal) t->self->refreshEvents();
          if (t->k == kTasks) t->self->refreshTasks();
          if (t->k == kBooks) t->self->refreshPeople();
          return G_SOURCE_REMOVE;
        },
        &tags[k], nullptr);
    g_source_attach(s, ctx.get());
    g_source_unref(s);
  }

  void refreshEvents() {
    int days;
    {
      std::lock_guard lock(mu);
      days = horizon;
    }
    const time_t now = std::time(nullptr);
    const time_t start = now - 86400;
    const time_t end = now + static_cast<time_t>(days + 1) * 86400;
    struct collect {
      std::vector<cal::Event>* out;
      const calClient* cal;
      ICalTimezone* zone;
    };
    std::vector<cal::Event> out;
    for (const auto& c : cals) {
      collect data{&out, &c, zone};
      e_cal_client_generate_instances_sync(
          c.client.get(), start, end, cancel.get(),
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
    {
      std::lock_guard lock(mu);
      agenda = std::move(out);
      eventsReady = true;
      builtDays = days;
    }
    cvAny.notify_all();
  }

  void refreshTasks() {
    std::vector<rem::Item> out;
    for (const auto& c : taskLists) {
      GSList* comps = nullptr;
      if (!e_cal_client_get_object_list_as_comps_sync(c.client.get(), "(not (is-completed?))",
                                                      &comps, cancel.get(), nullptr)) {
        continue;
      }
      for (GSList* l = comps; l; l = l->next) {
        ICalComponent* ic = e_cal_component_get_icalcomponent(static_cast<ECalComponent*>(l->data));
        rem::Item item;
        item.ID = c.sourceUID + "\n" + str(i_cal_component_get_uid(ic));
        item.Title = str(i_cal_component_get_summary(ic));
        item.CalendarTitle = c.title;
        if (gobj<ICalProperty> p{i_cal_component_get_first_property(ic, I_CAL_DUE_PROPERTY)}) {
          gobj<ICalTime> due(i_cal_component_get_due(ic));
          if (due && !i_cal_time_is_null_time(due.get())) {
            ICalTimezone* z = nullptr;
            gobj<ICalParameter> tzid(
                i_cal_property_get_first_parameter(p.get(), I_CAL_TZID_PARAMETER));
            if (tzid && !i_cal_time_is_utc(due.get())) {
              e_cal_client_get_timezone_sync(c.client.get(), i_cal_parameter_get_tzid(tzid.get()),
                                             &z, cancel.get(), nullptr);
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
    {
      std::lock_guard lock(mu);
      openTasks = std::move(out);
      tasksReady = true;
    }
    cvAny.notify_all();
  }

  void refreshPeople() {
    std::vector<PersonEntry> out;
    const std::string all = allContacts();
    for (const auto& b : books) {
      GSList* contacts = nullptr;
      if (!e_book_client_get_contacts_sync(b.client.get(), all.c_str(), &contacts, cancel.get(),
                                           nullptr)) {
        continue;
      }
      for (GSList* l = contacts; l; l = l->next) out.push_back(toEntry(E_CONTACT(l->data)));
      g_slist_free_full(contacts, g_object_unref);
    }
    {
      std::lock_guard lock(mu);
      book = std::move(out);
      peopleReady = true;
    }
    cvAny.notify_all();
  }

  calClient* taskList(const std::string& sourceUID) {
    for (auto& c : taskLists)
      if (c.sourceUID == sourceUID) return &c;
    return nullptr;
  }

  friend class remindersEds;

  gobj<GCancellable> cancel{g_cancellable_new()};
  struct ctxFree {
    void operator()(GMainContext* c) const { g_main_context_unref(c); }
  };
  std::unique_ptr<GMainContext, ctxFree> ctx{g_main_context_new()};
  GMainLoop* loop = nullptr;  // this thread's; made and freed by run()

  // Owned by the connection's thread.
  gobj<ESourceRegistry> registry;
  ICalTimezone* zone = nullptr;  // built-in zones are never freed
  std::vector<calClient> cals, taskLists;
  std::vector<bookClient> books;
  signalTag tags[3] = {{this, kCal}, {this, kTasks}, {this, kBooks}};
  bool pendingRefresh[3] = {};
  GSource* reconnectTimer = nullptr;

  // Shared with the searches, under mu.
  std::mutex mu;
  std::condition_variable cv;
  std::condition_variable_any cvAny;
  bool stopping = false;
  bool connected = false;
  bool present[3] = {};
  int horizon = minHorizon;
  int builtDays = 0;
  bool eventsReady = false, tasksReady = false, peopleReady = false;
  std::vector<cal::Event> agenda;
  std::vector<rem::Item> openTasks;
  std::vector<PersonEntry> book;

  std::thread thread;  // last: starts once everything above exists
};

std::pair<std::string, std::string> splitID(const std::string& id) {
  const auto at = id.find('\n');
  if (at == std::string::npos) return {"", id};
  return {id.substr(0, at), id.substr(at + 1)};
}

gobj<ICalTime> utcTime(rem::Time t) {
  return gobj<ICalTime>(i_cal_time_new_from_timet_with_zone(
      std::chrono::system_clock::to_time_t(t), FALSE, i_cal_timezone_get_utc_timezone()));
}

void setDue(ICalComponent* comp, std::optional<rem::Time> due) {
  while (gobj<ICalProperty> p{i_cal_component_get_first_property(comp, I_CAL_DUE_PROPERTY)})
    i_cal_component_remove_property(comp, p.get());
  if (due) i_cal_component_set_due(comp, utcTime(*due).get());
}

bool hub::addTask(const std::string& title, std::optional<rem::Time> due) {
  calClient* target = nullptr;
  if (gobj<ESource> def{e_source_registry_ref_default_task_list(registry.get())})
    target = taskList(str(e_source_get_uid(def.get())));
  if (!target && !taskLists.empty()) target = &taskLists.front();
  if (!target) return false;
  gobj<ICalComponent> comp(i_cal_component_new_vtodo());
  gchar* uid = e_util_generate_uid();
  i_cal_component_set_uid(comp.get(), uid);
  g_free(uid);
  i_cal_component_set_summary(comp.get(), title.c_str());
  setDue(comp.get(), due);
  gchar* made = nullptr;
  bool ok = e_cal_client_create_object_sync(
      target->client.get(), comp.get(), E_CAL_OPERATION_FLAG_NONE, &made, cancel.get(), nullptr);
  g_free(made);
  return ok;
}

bool hub::changeTask(const std::string& id, const std::function<bool(ICalComponent*)>& edit) {
  auto [source, uid] = splitID(id);
  calClient* c = taskList(source);
  if (!c) return false;
  ICalComponent* raw = nullptr;
  if (!e_cal_client_get_object_sync(c->client.get(), uid.c_str(), nullptr, &raw, cancel.get(),
                                    nullptr)) {
    return false;
  }
  gobj<ICalComponent> comp(raw);
  if (!edit(comp.get())) return false;
  return e_cal_client_modify_object_sync(c->client.get(), comp.get(), E_CAL_OBJ_MOD_THIS,
                                         E_CAL_OPERATION_FLAG_NONE, cancel.get(), nullptr);
}

bool hub::removeTask(const std::string& id) {
  auto [source, uid] = splitID(id);
  calClient* c = taskList(source);
  if (!c) return false;
  return e_cal_client_remove_object_sync(c->client.get(), uid.c_str(), nullptr, E_CAL_OBJ_MOD_ALL,
                                         E_CAL_OPERATION_FLAG_NONE, cancel.get(), nullptr);
}

// The three kinds as permissions; every other name goes to the host's own service.
class edsPerms final : public ports::Permissions {
 public:
  edsPerms(std::shared_ptr<hub> h, std::shared_ptr<ports::Permissions> other,
           std::function<void(std::string_view)> log)
      : h(std::move(h)), other(std::move(other)), log(std::move(log)) {}

  void Request(const ports::PermName& name) override {
    if (!ours(name)) {
      if (other) other->Request(name);
      return;
    }
    // Access comes from the accounts the desktop holds; its settings are where they are added.
    gchar* settings = g_find_program_in_path("gnome-control-center");
    if (!settings) {
      if (log) log("eds: no online-accounts settings to open for " + name);
      return;
    }
    const gchar* argv[] = {settings, "online-accounts", nullptr};
    GError* raw = nullptr;
    if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                       nullptr, nullptr, &raw)) {
      gerr err(raw);
      if (log) log("eds: opening online-accounts settings: " + message(raw));
    }
    g_free(settings);
  }

  bool State(const ports::PermName& name) override {
    if (name == "calendar") return h->has(kCal);
    if (name == "reminders") return h->has(kTasks);
    if (name == "contacts") return h->has(kBooks);
    return other && other->State(name);
  }

 private:
  static bool ours(const ports::PermName& n) {
    return n == "calendar" || n == "reminders" || n == "contacts";
  }
  std::shared_ptr<hub> h;
  std::shared_ptr<ports::Permissions> other;
  std::function<void(std::string_view)> log;
};

class calendarEds final : public cal::Source {
 public:
  calendarEds(std::shared_ptr<hub> h, std::shared_ptr<ports::Permissions> perms)
      : h(std::move(h)), perms(std::move(perms)) {}
  bool Authorized() override { return perms->State("calendar"); }
  std::vector<cal::Event> EventsForward(const kernel::Context& ctx, int days) override {
    return h->events(ctx, days);
  }
  Expected<std::optional<cal::Meeting>> NextMeeting(const kernel::Context& ctx) override {
    return h->nextMeeting(ctx);
  }
  bool RequestAccess(const kernel::Context&) override {
    perms->Request("calendar");
    return perms->State("calendar");
  }

 private:
  std::shared_ptr<hub> h;
  std::shared_ptr<ports::Permissions> perms;
};

class contactsEds final : public con::Source {
 public:
  contactsEds(std::shared_ptr<hub> h, std::shared_ptr<ports::Permissions> perms)
      : h(std::move(h)), perms(std::move(perms)) {}
  bool Authorized() override { return perms->State("contacts"); }
  bool RequestAccess(const kernel::Context&) override {
    perms->Request("contacts");
    return perms->State("contacts");
  }
  std::vector<con::Person> Search(const kernel::Context& ctx, const std::string& query,
                                  int limit) override {
    return h->people(ctx, query, limit);
  }

 private:
  std::shared_ptr<hub> h;
  std::shared_ptr<ports::Permissions> perms;
};

class remindersEds final : public rem::Source {
 public:
  remindersEds(std::shared_ptr<hub> h, std::shared_ptr<ports::Permissions> perms)
      : h(std::move(h)), perms(std::move(perms)) {}
  bool Add(const std::string& title, std::optional<rem::Time> due) override {
    hub* p = h.get();
    return h->write([p, title, due] { return p->addTask(title, due); });
  }
  bool Authorized() override { return perms->State("reminders"); }
  bool Complete(const std::string& id) override {
    hub* p = h.get();
    return h->write([p, id] {
      return p->changeTask(id, [](ICalComponent* comp) {
        i_cal_component_set_status(comp, I_CAL_STATUS_COMPLETED);
        while (gobj<ICalProperty> old{
            i_cal_component_get_first_property(comp, I_CAL_COMPLETED_PROPERTY)}) {
          i_cal_component_remove_property(comp, old.get());
        }
        gobj<ICalTime> now = utcTime(std::chrono::system_clock::now());
        i_cal_component_take_property(comp, i_cal_property_new_completed(now.get()));
        while (gobj<ICalProperty> old{
            i_cal_component_get_first_property(comp, I_CAL_PERCENTCOMPLETE_PROPERTY)}) {
          i_cal_component_remove_property(comp, old.get());
        }
        i_cal_component_take_property(comp, i_cal_property_new_percentcomplete(100));
        return true;
      });
    });
  }
  bool Delete(const std::string& id) override {
    hub* p = h.get();
    return h->write([p, id] { return p->removeTask(id); });
  }
  std::vector<rem::Item> Incomplete(const kernel::Context& ctx) override { return h->tasks(ctx); }
  bool RequestAccess(const kernel::Context&) override {
    perms->Request("reminders");
    return perms->State("reminders");
  }
  bool SetDue(const std::string& id, std::optional<rem::Time> due) override {
    hub* p = h.get();
    return h->write([p, id, due] {
      return p->changeTask(id, [due](ICalComponent* comp) {
        setDue(comp, due);
        return true;
      });
    });
  }

 private:
  std::shared_ptr<hub> h;
  std::shared_ptr<ports::Permissions> perms;
};

}  // namespace

DesktopPim NewDesktopPim(std::shared_ptr<ports::Permissions> perms,
                         std::function<void(std::string_view)> log) {
  auto h = std::make_shared<hub>();
  auto p = std::make_shared<edsPerms>(h, std::move(perms), std::move(log));
  return {.Calendar = std::make_shared<calendarEds>(h, p),
          .Contacts = std::make_shared<contactsEds>(h, p),
          .Reminders = std::make_shared<remindersEds>(h, p)};
}

}  // namespace qev::desktop
