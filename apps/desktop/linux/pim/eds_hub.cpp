#include "apps/desktop/linux/pim/eds_hub.h"

#include <ctime>

namespace qev::desktop::eds {

namespace {

using namespace std::chrono_literals;

// A search waits at most this long for data that is still on its way.
constexpr auto searchWait = 300ms;
// A change asked for by a command waits at most this long.
constexpr auto writeWait = 3s;

// Why a task could not be added, as the user reads it.
constexpr const char* unreachable = "The task list is not reachable";
constexpr const char* noTaskList = "No task list to add to";

}  // namespace

hub::~hub() {
  g_cancellable_cancel(cancel.get());
  post([this] { g_main_loop_quit(loop); });
  // The loop may not have started yet; quitting is also checked when it does.
  {
    std::lock_guard lock(mu);
    stopping = true;
  }
  thread.join();
}

bool hub::has(kind k) {
  std::unique_lock lock(mu);
  cv.wait_for(lock, searchWait, [this] { return connected; });
  return present[k];
}

std::vector<cal::Event> hub::events(const kernel::Context& ctx, int days) {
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

Expected<std::optional<cal::Meeting>> hub::nextMeeting(const kernel::Context& ctx) {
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

std::vector<rem::Item> hub::tasks(const kernel::Context& ctx) {
  std::unique_lock lock(mu);
  cvAny.wait_for(lock, ctx.Token(), searchWait, [this] { return tasksReady; });
  return openTasks;
}

std::vector<con::Person> hub::people(const kernel::Context& ctx, const std::string& query,
                                     int limit) {
  std::unique_lock lock(mu);
  cvAny.wait_for(lock, ctx.Token(), searchWait, [this] { return peopleReady; });
  return FindPeople(book, query, limit, ctx);
}

bool hub::write(std::function<bool()> change) {
  return onThread(
      [this, change = std::move(change)] {
        const bool ok = change();
        if (ok) refreshTasks();
        return ok;
      },
      writeWait);
}

Status hub::add(const std::string& title, std::optional<rem::Time> due) {
  auto added = onThreadStatus(
      [this, title, due] {
        Status st = addTask(title, due);
        if (st) refreshTasks();
        return st;
      },
      writeWait);
  // Not run in time: the connection's thread waits on a server that stopped answering.
  if (!added) return Fail(unreachable);
  return *added;
}

bool hub::onThread(std::function<bool()> work, std::chrono::milliseconds limit) {
  auto done =
      onThreadStatus([work = std::move(work)] { return work() ? Ok() : Status(Fail("")); }, limit);
  return done && *done;
}

std::optional<Status> hub::onThreadStatus(std::function<Status()> work,
                                          std::chrono::milliseconds limit) {
  struct job {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Status> done;
  };
  // Shared with the work, which may still run after this has stopped waiting.
  auto j = std::make_shared<job>();
  post([j, work = std::move(work)] {
    Status outcome = work();
    {
      std::lock_guard l(j->mu);
      j->done = std::move(outcome);
    }
    j->cv.notify_all();
  });
  std::unique_lock lock(j->mu);
  if (!j->cv.wait_for(lock, limit, [&] { return j->done.has_value(); })) return std::nullopt;
  return j->done;
}

void hub::post(std::function<void()> work) {
  g_main_context_invoke_full(
      ctx.get(), G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void hub::run() {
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

bool hub::busReachable() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return true;
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  return run && *run && g_file_test((std::string(run) + "/bus").c_str(), G_FILE_TEST_EXISTS);
}

bool hub::settingsInstalled() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return false;
  GSettingsSchema* schema =
      g_settings_schema_source_lookup(source, "org.gnome.evolution-data-server", TRUE);
  if (!schema) return false;
  g_settings_schema_unref(schema);
  return true;
}

void hub::connect() {
  // Without a session bus, asking for one could start a bus of its own.
  if (!busReachable() || !settingsInstalled()) return;
  GErrorSlot err;
  registry.reset(e_source_registry_new_sync(cancel.get(), err.Out()));
  if (!registry) return;
  zone = localZone();
  // Calendars, lists and books that come, go, or are switched on or off: all are connected
  // again, shortly after the last such news.
  for (const char* sig : {"source-added", "source-removed", "source-enabled", "source-disabled"}) {
    g_signal_connect(registry.get(), sig,
                     G_CALLBACK(+[](ESourceRegistry*, ESource*, gpointer data) {
                       static_cast<hub*>(data)->sourcesChanged();
                     }),
                     this);
  }
  connectAll();
}

void hub::connectAll() {
  connectCals(E_SOURCE_EXTENSION_CALENDAR, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, cals, kCal);
  connectCals(E_SOURCE_EXTENSION_TASK_LIST, E_CAL_CLIENT_SOURCE_TYPE_TASKS, taskLists, kTasks);
  connectBooks();
  refreshEvents();
  refreshTasks();
  refreshPeople();
}

void hub::sourcesChanged() {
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

void hub::dropClients() {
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

void hub::connectCals(const char* ext, ECalClientSourceType type, std::vector<calClient>& out,
                      kind k) {
  GList* sources = e_source_registry_list_enabled(registry.get(), ext);
  for (GList* l = sources; l; l = l->next) {
    auto* source = static_cast<ESource*>(l->data);
    GErrorSlot err;
    Ref<ECalClient> client(reinterpret_cast<ECalClient*>(e_cal_client_connect_sync(
        source, type, static_cast<guint32>(-1), cancel.get(), err.Out())));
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

void hub::connectBooks() {
  GList* sources = e_source_registry_list_enabled(registry.get(), E_SOURCE_EXTENSION_ADDRESS_BOOK);
  for (GList* l = sources; l; l = l->next) {
    GErrorSlot err;
    Ref<EBookClient> client(reinterpret_cast<EBookClient*>(e_book_client_connect_sync(
        static_cast<ESource*>(l->data), static_cast<guint32>(-1), cancel.get(), err.Out())));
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

void hub::watch(GObject* view, kind k) {
  auto* tag = &tags[k];
  for (const char* sig : {"objects-added", "objects-modified", "objects-removed"}) {
    g_signal_connect(view, sig, G_CALLBACK(+[](GObject*, gpointer, gpointer data) {
                       auto* t = static_cast<signalTag*>(data);
                       t->self->changed(t->k);
                     }),
                     tag);
  }
}

void hub::watchDeath(GObject* client, kind k) {
  g_signal_connect(client, "backend-died", G_CALLBACK(+[](GObject*, gpointer data) {
                     auto* t = static_cast<signalTag*>(data);
                     std::lock_guard lock(t->self->mu);
                     t->self->present[t->k] = false;
                   }),
                   &tags[k]);
}

void hub::changed(kind k) {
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

void hub::refreshEvents() {
  int days;
  {
    std::lock_guard lock(mu);
    days = horizon;
  }
  const time_t now = std::time(nullptr);
  std::vector<cal::Event> out = readAgenda(
      cals, now - 86400, now + static_cast<time_t>(days + 1) * 86400, zone, cancel.get());
  {
    std::lock_guard lock(mu);
    agenda = std::move(out);
    eventsReady = true;
    builtDays = days;
  }
  cvAny.notify_all();
}

void hub::refreshTasks() {
  std::vector<rem::Item> out = readOpenTasks(taskLists, zone, cancel.get());
  {
    std::lock_guard lock(mu);
    openTasks = std::move(out);
    tasksReady = true;
  }
  cvAny.notify_all();
}

void hub::refreshPeople() {
  std::vector<PersonEntry> out = readPeople(books, cancel.get());
  {
    std::lock_guard lock(mu);
    book = std::move(out);
    peopleReady = true;
  }
  cvAny.notify_all();
}

calClient* hub::taskList(const std::string& sourceUID) {
  for (auto& c : taskLists)
    if (c.sourceUID == sourceUID) return &c;
  return nullptr;
}

Status hub::addTask(const std::string& title, std::optional<rem::Time> due) {
  // No registry: no data server answered, so there is no default list to ask for.
  if (!registry) return Fail(unreachable);
  calClient* target = nullptr;
  if (Ref<ESource> def{e_source_registry_ref_default_task_list(registry.get())})
    target = taskList(str(e_source_get_uid(def.get())));
  if (!target && !taskLists.empty()) target = &taskLists.front();
  if (!target) return Fail(noTaskList);
  Ref<ICalComponent> comp(i_cal_component_new_vtodo());
  GText uid(e_util_generate_uid());
  i_cal_component_set_uid(comp.get(), uid.get());
  i_cal_component_set_summary(comp.get(), title.c_str());
  setDue(comp.get(), due);
  gchar* made = nullptr;
  const bool ok = e_cal_client_create_object_sync(
      target->client.get(), comp.get(), E_CAL_OPERATION_FLAG_NONE, &made, cancel.get(), nullptr);
  GText owned(made);  // the new task's id: not needed
  if (!ok) return Fail(unreachable);
  return Ok();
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
  Ref<ICalComponent> comp(raw);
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

}  // namespace qev::desktop::eds
