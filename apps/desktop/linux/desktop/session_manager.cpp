#include "apps/desktop/linux/desktop/session_manager.h"

#include <gio/gio.h>

#include <array>

#include <fmt/format.h>

#include "apps/desktop/linux/env.h"
#include "apps/desktop/linux/glib_ptr.h"

namespace qev::desktop {

namespace {

// A session manager on the bus, and the request that ends the session each way.
struct manager {
  const char* name;
  const char* path;
  const char* interface;
  const char* (*method)(SessionEnd);
  GVariant* (*args)(SessionEnd);  // a new floating value, or null for none
};

// Logout's mode 0 is the normal one: GNOME shows its own confirmation, as Reboot and Shutdown
// do.
const char* gnomeMethod(SessionEnd what) {
  switch (what) {
    case SessionEnd::LogOut:
      return "Logout";
    case SessionEnd::Restart:
      return "Reboot";
    case SessionEnd::ShutDown:
      return "Shutdown";
  }
  return "";
}
GVariant* gnomeArgs(SessionEnd what) {
  return what == SessionEnd::LogOut ? g_variant_new("(u)", 0u) : nullptr;
}

const char* plasmaMethod(SessionEnd what) {
  switch (what) {
    case SessionEnd::LogOut:
      return "logout";
    case SessionEnd::Restart:
      return "logoutAndReboot";
    case SessionEnd::ShutDown:
      return "logoutAndShutdown";
  }
  return "";
}
GVariant* noArgs(SessionEnd) {
  return nullptr;
}

// logout(confirm, type, mode): the user's own confirmation setting (-1), the kind of end (0 log
// out, 1 reboot, 2 halt), the default mode (-1).
const char* ksmMethod(SessionEnd) {
  return "logout";
}
GVariant* ksmArgs(SessionEnd what) {
  const int type = what == SessionEnd::Restart ? 1 : what == SessionEnd::ShutDown ? 2 : 0;
  return g_variant_new("(iii)", -1, type, -1);
}

// In the order they are looked for.
constexpr std::array<manager, 3> managers = {{
    {"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager",
     gnomeMethod, gnomeArgs},
    {"org.kde.Shutdown", "/Shutdown", "org.kde.Shutdown", plasmaMethod, noArgs},
    {"org.kde.ksmserver", "/KSMServer", "org.kde.KSMServerInterface", ksmMethod, ksmArgs},
}};

// A main context of this thread's own, on which one asynchronous GIO call at a time is waited
// for.
class privateLoop {
 public:
  privateLoop() : ctx_(g_main_context_new()) { g_main_context_push_thread_default(ctx_.get()); }
  ~privateLoop() {
    // What is still queued belongs to calls already answered.
    while (g_main_context_iteration(ctx_.get(), FALSE)) {
    }
    g_main_context_pop_thread_default(ctx_.get());
  }
  privateLoop(const privateLoop&) = delete;
  privateLoop& operator=(const privateLoop&) = delete;

  // start(cancellable, callback, data) begins the call; this runs the context until it
  // answers. At the limit the call is cancelled, which answers it at once.
  template <class Start>
  Ref<GAsyncResult> wait(Start start, std::chrono::milliseconds limit) {
    Ref<GCancellable> cancel(g_cancellable_new());
    Ref<GAsyncResult> result;
    start(cancel.get(), &privateLoop::done, &result);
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

 private:
  static void done(GObject*, GAsyncResult* r, gpointer slot) {
    static_cast<Ref<GAsyncResult>*>(slot)->reset(G_ASYNC_RESULT(g_object_ref(r)));
  }

  MainContextRef ctx_;
};

// A method call on bus, waited for at most limit; the reply, or none with err set.
VariantRef call(privateLoop& loop, GDBusConnection* bus, const char* name, const char* path,
                const char* interface, const char* method, GVariant* args,
                const GVariantType* replyType, std::chrono::milliseconds limit, GErrorSlot& err) {
  auto answered = loop.wait(
      [&](GCancellable* cancel, GAsyncReadyCallback cb, gpointer data) {
        g_dbus_connection_call(bus, name, path, interface, method, args, replyType,
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(limit.count()),
                               cancel, cb, data);
      },
      limit);
  return VariantRef(g_dbus_connection_call_finish(bus, answered.get(), err.Out()));
}

}  // namespace

std::string_view Name(SessionEnd what) {
  switch (what) {
    case SessionEnd::LogOut:
      return "log out";
    case SessionEnd::Restart:
      return "restart";
    case SessionEnd::ShutDown:
      return "shut down";
  }
  return "";
}

std::optional<Status> AskSessionManager(const std::string& busAddress, SessionEnd what,
                                        std::chrono::milliseconds limit) {
  privateLoop loop;
  GErrorSlot err;
  auto connected = loop.wait(
      [&](GCancellable* cancel, GAsyncReadyCallback cb, gpointer data) {
        g_dbus_connection_new_for_address(
            busAddress.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancel, cb, data);
      },
      limit);
  // Our own connection, closed as it is let go; before the loop, whose context it was made on.
  Ref<GDBusConnection> bus(g_dbus_connection_new_for_address_finish(connected.get(), err.Out()));
  if (!bus) return std::nullopt;  // no bus: no session manager either

  for (const auto& m : managers) {
    VariantRef owned = call(loop, bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", m.name),
                            G_VARIANT_TYPE("(b)"), limit, err);
    // A bus that does not say who is on it could hide the session manager: going around it
    // could end the session under unsaved work.
    if (!owned)
      return Fail(fmt::format("{}: the session bus did not answer: {}", Name(what), err.Text()));
    gboolean present = FALSE;
    g_variant_get(owned.get(), "(b)", &present);
    if (!present) continue;
    VariantRef reply = call(loop, bus.get(), m.name, m.path, m.interface, m.method(what),
                            m.args(what), nullptr, limit, err);
    if (!reply) {
      return Fail(fmt::format("{}: the session manager did not take the request: {}", Name(what),
                              err.Text()));
    }
    return Ok();
  }
  return std::nullopt;
}

std::optional<Status> AskSessionManager(SessionEnd what) {
  const auto address = SessionBusAddress();
  if (!address) return std::nullopt;
  return AskSessionManager(*address, what);
}

}  // namespace qev::desktop
