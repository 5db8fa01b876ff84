#include "apps/desktop/linux/wayland/global_shortcuts.h"

#include <gio/gio.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "apps/desktop/linux/env.h"
#include "apps/desktop/linux/glib_ptr.h"

namespace qev::desktop {

namespace {

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* requestInterface = "org.freedesktop.portal.Request";
constexpr const char* sessionInterface = "org.freedesktop.portal.Session";

// Our one shortcut, as the desktop lists it to the user.
constexpr std::string_view toggleId = "toggle";
constexpr const char* toggleDescription = "Show or hide Qev";
constexpr const char* toggleTrigger = "CTRL+SHIFT+space";

constexpr std::string_view offersNone = "the desktop offers no global shortcuts";

// What the bus answers when nothing serves the name, the object, the interface or the member
// asked for.
bool absent(const GErrorSlot& err) {
  for (auto code : {G_DBUS_ERROR_SERVICE_UNKNOWN, G_DBUS_ERROR_NAME_HAS_NO_OWNER,
                    G_DBUS_ERROR_UNKNOWN_METHOD, G_DBUS_ERROR_UNKNOWN_OBJECT,
                    G_DBUS_ERROR_UNKNOWN_INTERFACE, G_DBUS_ERROR_UNKNOWN_PROPERTY}) {
    if (err.Matches(G_DBUS_ERROR, code)) return true;
  }
  return false;
}

bool late(const GErrorSlot& err) {
  return err.Matches(G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
         err.Matches(G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
         err.Matches(G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
         err.Matches(G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT);
}

// A call to the portal that failed before it became a request, in words.
std::string callFailure(std::string_view what, const GErrorSlot& err) {
  if (absent(err)) return fmt::format("{}: {}", offersNone, err.Text());
  if (late(err)) return fmt::format("the desktop portal did not answer the request to {}", what);
  return fmt::format("the desktop portal turned down the request to {}: {}", what, err.Text());
}

// A token for a request or session path: one element of an object path, not to be guessed.
std::string token() {
  return fmt::format("qev_{}", g_random_int());
}

// The element the portal puts our requests under: our unique name without its ':', with each
// '.' as '_'.
std::string senderElement(GDBusConnection* bus) {
  const char* unique = g_dbus_connection_get_unique_name(bus);
  std::string name = unique ? unique : "";
  if (name.starts_with(':')) name.erase(0, 1);
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

// A Response signal once it has come.
struct response {
  std::optional<guint32> code;
  VariantRef results;
};
using responseSlot = std::shared_ptr<response>;

void onResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                GVariant* params, gpointer data) {
  auto& slot = *static_cast<responseSlot*>(data);
  if (slot->code || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) return;
  guint32 code = 0;
  GVariant* results = nullptr;
  g_variant_get(params, "(u@a{sv})", &code, &results);
  slot->code = code;
  slot->results.reset(results);
}

std::string seconds(std::chrono::milliseconds limit) {
  return fmt::format("{} s", static_cast<double>(limit.count()) / 1000.0);
}

}  // namespace

// The session's connection, main context and thread. Everything but Start and the destructor
// happens on the thread.
class GlobalShortcuts::Client {
 public:
  Client(std::string address, std::function<void()> onActivated, ShortcutLimits limits)
      : address_(std::move(address)), onActivated_(std::move(onActivated)), limits_(limits) {}

  // Starts the thread and waits for the shortcut to be bound; on an error the thread has ended.
  Expected<BoundShortcut> Start() {
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    Expected<BoundShortcut> outcome;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return outcome_.has_value(); });
      outcome = std::move(*outcome_);
    }
    // A session started before the failure is closed by the time the caller hears of it.
    if (!outcome) thread_.join();
    return outcome;
  }

 private:
  void run(std::stop_token stop) {
    g_main_context_push_thread_default(ctx_.get());
    auto outcome = bind(stop);
    const bool bound = outcome.has_value();
    {
      std::lock_guard lock(mu_);
      outcome_ = std::move(outcome);
    }
    cv_.notify_all();
    if (bound) {
      std::stop_callback wake(stop, [this] { g_main_context_wakeup(ctx_.get()); });
      while (!stop.stop_requested()) g_main_context_iteration(ctx_.get(), TRUE);
    }
    end();
    // What is still queued belongs to calls already answered and signals no longer wanted.
    while (g_main_context_iteration(ctx_.get(), FALSE)) {
    }
    g_main_context_pop_thread_default(ctx_.get());
  }

  Expected<BoundShortcut> bind(std::stop_token stop) {
    GErrorSlot err;
    auto connected = wait(
        [&](GCancellable* cancel, GAsyncReadyCallback cb, gpointer data) {
          g_dbus_connection_new_for_address(
              address_.c_str(),
              static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
              nullptr, cancel, cb, data);
        },
        limits_.bus, stop);
    bus_.reset(g_dbus_connection_new_for_address_finish(connected.get(), err.Out()));
    if (!bus_) {
      return Fail(fmt::format("{}: the session bus cannot be reached: {}", offersNone, err.Text()));
    }
    sender_ = senderElement(bus_.get());

    // A portal without the interface, or one too old to say its version, has none to give.
    VariantRef version = call(portalName, portalPath, "org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", shortcutsInterface, "version"),
                              G_VARIANT_TYPE("(v)"), stop, err);
    if (!version) {
      if (absent(err) || err.Matches(G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS))
        return Fail(fmt::format("{}: {}", offersNone, err.Text()));
      return Fail(fmt::format("the desktop portal did not answer: {}", err.Text()));
    }
    VariantRef number(g_variant_get_child_value(version.get(), 0));
    VariantRef inner(g_variant_get_variant(number.get()));
    if (!g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32))
      return Fail(fmt::format("{}: its version is not a number", offersNone));

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    const std::string createToken = token();
    g_variant_builder_add(&options, "{sv}", "handle_token",
                          g_variant_new_string(createToken.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(token().c_str()));
    auto created = request("CreateSession", createToken,
                           g_variant_new("(@a{sv})", g_variant_builder_end(&options)),
                           "start a shortcut session", stop);
    if (!created) return std::unexpected(created.error());
    // A string in the portal's own words, an object path in older portals'.
    VariantRef handle(g_variant_lookup_value(created->get(), "session_handle", nullptr));
    const char* path = handle && (g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_STRING) ||
                                  g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_OBJECT_PATH))
                           ? g_variant_get_string(handle.get(), nullptr)
                           : nullptr;
    if (!path || !g_variant_is_object_path(path))
      return Fail("the desktop started a shortcut session without a valid handle");
    session_ = path;

    activated_ = g_dbus_connection_signal_subscribe(
        bus_.get(), portalName, shortcutsInterface, "Activated", portalPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &Client::activated, this, nullptr);

    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&props, "{sv}", "description", g_variant_new_string(toggleDescription));
    g_variant_builder_add(&props, "{sv}", "preferred_trigger", g_variant_new_string(toggleTrigger));
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&shortcuts, "(s@a{sv})", std::string(toggleId).c_str(),
                          g_variant_builder_end(&props));
    const std::string bindToken = token();
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token",
                          g_variant_new_string(bindToken.c_str()));
    auto bound = request(
        "BindShortcuts", bindToken,
        g_variant_new("(o@a(sa{sv})s@a{sv})", session_.c_str(), g_variant_builder_end(&shortcuts),
                      "", g_variant_builder_end(&options)),
        "bind the shortcut", stop);
    if (!bound) return std::unexpected(bound.error());

    BoundShortcut out;
    VariantRef given(
        g_variant_lookup_value(bound->get(), "shortcuts", G_VARIANT_TYPE("a(sa{sv})")));
    if (given) {
      GVariantIter it;
      g_variant_iter_init(&it, given.get());
      const gchar* id = nullptr;
      GVariant* found = nullptr;
      while (g_variant_iter_next(&it, "(&s@a{sv})", &id, &found)) {
        VariantRef owned(found);
        const gchar* trigger = nullptr;
        if (id == toggleId && g_variant_lookup(owned.get(), "trigger_description", "&s", &trigger))
          out.trigger = trigger;
      }
    }
    return out;
  }

  // The session ends with us: no more signals, the portal told to close it.
  void end() {
    if (activated_) g_dbus_connection_signal_unsubscribe(bus_.get(), activated_);
    activated_ = 0;
    if (!session_.empty()) {
      GErrorSlot ignored;
      call(portalName, session_.c_str(), sessionInterface, "Close", nullptr, nullptr, {}, ignored);
    }
    bus_.reset();
  }

  static void activated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* params, gpointer data) {
    auto* self = static_cast<Client*>(data);
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(osta{sv})"))) return;
    const gchar* session = nullptr;
    const gchar* id = nullptr;
    g_variant_get_child(params, 0, "&o", &session);
    g_variant_get_child(params, 1, "&s", &id);
    if (self->session_ == session && id == toggleId && self->onActivated_) self->onActivated_();
  }

  // start(cancellable, callback, data) begins the call; this runs the context until it
  // answers. At the limit, or when stop is asked, the call is cancelled, which answers it at
  // once.
  template <class Begin>
  Ref<GAsyncResult> wait(Begin begin, std::chrono::milliseconds limit, std::stop_token stop) {
    Ref<GCancellable> cancel(g_cancellable_new());
    std::stop_callback onStop(stop, [&cancel] { g_cancellable_cancel(cancel.get()); });
    Ref<GAsyncResult> result;
    begin(cancel.get(), &Client::done, &result);
    GSource* timer = g_timeout_source_new(static_cast<guint>(limit.count()));
    g_source_set_callback(
        timer,
        [](gpointer c) -> gboolean {
          g_cancellable_cancel(G_CANCELLABLE(c));
          return G_SOURCE_REMOVE;
        },
        cancel.get(), nullptr);
    g_source_attach(timer, ctx_.get());
    while (!result) g_main_context_iteration(ctx_.get(), TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    return result;
  }

  static void done(GObject*, GAsyncResult* r, gpointer slot) {
    static_cast<Ref<GAsyncResult>*>(slot)->reset(G_ASYNC_RESULT(g_object_ref(r)));
  }

  // A method call, waited for at most limits_.bus; the reply, or none with err set.
  VariantRef call(const char* name, const char* path, const char* interface, const char* method,
                  GVariant* args, const GVariantType* replyType, std::stop_token stop,
                  GErrorSlot& err) {
    auto answered = wait(
        [&](GCancellable* cancel, GAsyncReadyCallback cb, gpointer data) {
          g_dbus_connection_call(bus_.get(), name, path, interface, method, args, replyType,
                                 G_DBUS_CALL_FLAGS_NONE, static_cast<int>(limits_.bus.count()),
                                 cancel, cb, data);
        },
        limits_.bus, stop);
    return VariantRef(g_dbus_connection_call_finish(bus_.get(), answered.get(), err.Out()));
  }

  guint subscribeResponse(const std::string& path, const responseSlot& slot) {
    return g_dbus_connection_signal_subscribe(
        bus_.get(), portalName, requestInterface, "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &onResponse, new responseSlot(slot),
        [](gpointer p) { delete static_cast<responseSlot*>(p); });
  }

  // A portal request: the call, whose reply names the request, then the Response signal that
  // ends it, listened for before the call so that a quick answer is not missed. The results
  // when the desktop granted it.
  Expected<VariantRef> request(const char* method, const std::string& handleToken, GVariant* args,
                               std::string_view what, std::stop_token stop) {
    auto slot = std::make_shared<response>();
    std::string path = fmt::format("{}/request/{}/{}", portalPath, sender_, handleToken);
    guint watch = subscribeResponse(path, slot);
    GErrorSlot err;
    VariantRef reply = call(portalName, portalPath, shortcutsInterface, method, args,
                            G_VARIANT_TYPE("(o)"), stop, err);
    if (!reply) {
      g_dbus_connection_signal_unsubscribe(bus_.get(), watch);
      return Fail(callFailure(what, err));
    }
    const gchar* handle = nullptr;
    g_variant_get(reply.get(), "(&o)", &handle);
    // Portals older than request tokens choose the path themselves.
    if (path != handle) {
      g_dbus_connection_signal_unsubscribe(bus_.get(), watch);
      path = handle;
      watch = subscribeResponse(path, slot);
    }

    bool expired = false;
    GSource* timer = g_timeout_source_new(static_cast<guint>(limits_.answer.count()));
    g_source_set_callback(
        timer,
        [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &expired, nullptr);
    g_source_attach(timer, ctx_.get());
    {
      std::stop_callback wake(stop, [this] { g_main_context_wakeup(ctx_.get()); });
      while (!slot->code && !expired && !stop.stop_requested())
        g_main_context_iteration(ctx_.get(), TRUE);
    }
    g_source_destroy(timer);
    g_source_unref(timer);
    g_dbus_connection_signal_unsubscribe(bus_.get(), watch);

    if (!slot->code) {
      // Takes down whatever the desktop still shows for it.
      GErrorSlot ignored;
      call(portalName, path.c_str(), requestInterface, "Close", nullptr, nullptr, {}, ignored);
      if (stop.stop_requested())
        return Fail(fmt::format("stopped while the desktop was asked to {}", what));
      return Fail(fmt::format("the desktop did not answer the request to {} within {}", what,
                              seconds(limits_.answer)));
    }
    switch (*slot->code) {
      case 0:
        return std::move(slot->results);
      case 1:
        return Fail("the shortcut was refused");
      default:
        return Fail(fmt::format("the desktop failed to {}", what));
    }
  }

  const std::string address_;
  const std::function<void()> onActivated_;
  const ShortcutLimits limits_;
  MainContextRef ctx_{g_main_context_new()};
  // The thread's own.
  Ref<GDBusConnection> bus_;
  std::string sender_;
  std::string session_;
  guint activated_ = 0;
  // Handed from the thread to Start.
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<Expected<BoundShortcut>> outcome_;
  std::jthread thread_;  // last: stopped and joined first
};

GlobalShortcuts::GlobalShortcuts(std::unique_ptr<Client> client, BoundShortcut bound)
    : client_(std::move(client)), bound_(std::move(bound)) {}

GlobalShortcuts::~GlobalShortcuts() = default;

Expected<std::unique_ptr<GlobalShortcuts>> GlobalShortcuts::Bind(const std::string& busAddress,
                                                                 std::function<void()> onActivated,
                                                                 ShortcutLimits limits) {
  auto client = std::make_unique<Client>(busAddress, std::move(onActivated), limits);
  auto bound = client->Start();
  if (!bound) return std::unexpected(bound.error());
  return std::unique_ptr<GlobalShortcuts>(new GlobalShortcuts(std::move(client), *bound));
}

Expected<std::unique_ptr<GlobalShortcuts>> GlobalShortcuts::Bind(
    std::function<void()> onActivated) {
  const auto address = SessionBusAddress();
  if (!address) return Fail(fmt::format("{}: there is no session bus", offersNone));
  return Bind(*address, std::move(onActivated));
}

PortalHotkey::PortalHotkey(std::function<void()> onPress,
                           std::function<void(const Expected<BoundShortcut>&)> outcome)
    : thread_([this, onPress = std::move(onPress),
               outcome = std::move(outcome)](std::stop_token stop) mutable {
        auto bound = GlobalShortcuts::Bind(std::move(onPress));
        if (!bound) {
          outcome(std::unexpected(bound.error()));
          return;
        }
        outcome((*bound)->Bound());
        // Held until the program ends; the binding goes with this scope.
        std::unique_lock lock(mu_);
        cv_.wait(lock, stop, [] { return false; });
      }) {}

PortalHotkey::~PortalHotkey() {
  thread_.request_stop();
}

}  // namespace qev::desktop
