#include "apps/desktop/linux/wayland/global_shortcuts.h"

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "apps/desktop/linux/glib_ptr.h"

namespace qev::desktop {
namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

constexpr const char* portalPath = "/org/freedesktop/portal/desktop";

// A private session bus for one test.
class PrivateBus {
 public:
  PrivateBus() : bus_(g_test_dbus_new(G_TEST_DBUS_NONE)) {
    g_test_dbus_up(bus_.get());
    address_ = g_test_dbus_get_bus_address(bus_.get());
  }
  ~PrivateBus() { g_test_dbus_down(bus_.get()); }
  const std::string& Address() const { return address_; }

 private:
  Ref<GTestDBus> bus_;
  std::string address_;
};

const std::string shortcutsXml =
    "<method name='CreateSession'>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<method name='BindShortcuts'>"
    "<arg type='o' direction='in'/><arg type='a(sa{sv})' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='o' direction='out'/></method>"
    "<signal name='Activated'>"
    "<arg type='o'/><arg type='s'/><arg type='t'/><arg type='a{sv}'/></signal>";

// The desktop portal as it serves global shortcuts, from a thread of its own. Each request is
// answered on its request path, built from the caller's name and handle_token as the portal
// does, before the call itself returns: a client that listens only once the call has returned
// misses it. The calls are recorded, with the session it made written "<session>". Binding is
// granted (each shortcut described as "Ctrl+Shift+Space"), refused, failed, left unanswered,
// or the call itself held until the fake goes; or the portal lacks the interface, or its
// version.
class FakePortal {
 public:
  enum Mode { Grants, Refuses, Fails, Silent, Stalls, NoInterface, NoVersion };

  FakePortal(const std::string& address, Mode mode) : mode_(mode) {
    thread_ = std::jthread([this, address] { run(address); });
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return ready_.has_value(); });
  }
  ~FakePortal() {
    g_main_context_invoke(
        ctx_.get(),
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_.get());
  }

  bool Serving() const { return ready_.value_or(false); }
  Calls Seen() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  std::string Session() {
    std::lock_guard lock(mu_);
    return session_;
  }
  // Any thread: the shortcut id fires in session, as the desktop tells every client.
  void Activate(const std::string& session, const std::string& id) {
    g_dbus_connection_emit_signal(conn_.get(), nullptr, portalPath,
                                  "org.freedesktop.portal.GlobalShortcuts", "Activated",
                                  g_variant_new("(ost@a{sv})", session.c_str(), id.c_str(),
                                                guint64{1234}, g_variant_new("a{sv}", nullptr)),
                                  nullptr);
  }

 private:
  void run(const std::string& address) {
    g_main_context_push_thread_default(ctx_.get());
    bool named = false;
    GErrorSlot err;
    conn_.reset(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, err.Out()));
    guint object = 0;
    if (conn_) {
      std::string xml;
      if (mode_ == NoInterface) {
        xml =
            "<node><interface name='org.freedesktop.portal.Settings'>"
            "<method name='ReadAll'/></interface></node>";
      } else {
        xml = fmt::format(
            "<node><interface name='org.freedesktop.portal.GlobalShortcuts'>{}{}</interface>"
            "</node>",
            shortcutsXml,
            mode_ == NoVersion ? "" : "<property name='version' type='u' access='read'/>");
      }
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
      static const GDBusInterfaceVTable vtable = {called, property, nullptr, {}};
      object = g_dbus_connection_register_object(conn_.get(), portalPath, node->interfaces[0],
                                                 &vtable, this, nullptr, nullptr);
      g_dbus_node_info_unref(node);
      VariantRef reply(g_dbus_connection_call_sync(
          conn_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, err.Out()));
      guint32 answer = 0;
      if (reply) g_variant_get(reply.get(), "(u)", &answer);
      named = object != 0 && answer == 1;
    }
    {
      std::lock_guard lock(mu_);
      ready_ = named;
    }
    cv_.notify_all();
    g_main_loop_run(loop_.get());
    for (GDBusMethodInvocation* held : held_) {
      g_dbus_method_invocation_return_dbus_error(held, "org.freedesktop.DBus.Error.Failed", "gone");
    }
    if (named) {
      VariantRef released(g_dbus_connection_call_sync(
          conn_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "ReleaseName", g_variant_new("(s)", "org.freedesktop.portal.Desktop"),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    }
    if (sessionObject_) g_dbus_connection_unregister_object(conn_.get(), sessionObject_);
    if (object) g_dbus_connection_unregister_object(conn_.get(), object);
    if (conn_) g_dbus_connection_close_sync(conn_.get(), nullptr, nullptr);
    conn_.reset();
    while (g_main_context_iteration(ctx_.get(), FALSE)) {
    }
    g_main_context_pop_thread_default(ctx_.get());
  }

  void record(std::string call) {
    std::lock_guard lock(mu_);
    if (!session_.empty()) {
      for (auto at = call.find(session_); at != std::string::npos; at = call.find(session_))
        call.replace(at, session_.size(), "<session>");
    }
    calls_.push_back(std::move(call));
  }

  // The portal's path for a token of the caller's, under kind ("request", "session").
  static std::string pathFor(GDBusMethodInvocation* invocation, const char* kind,
                             const char* token) {
    std::string sender = g_dbus_method_invocation_get_sender(invocation);
    sender.erase(0, 1);
    std::replace(sender.begin(), sender.end(), '.', '_');
    return fmt::format("{}/{}/{}/{}", portalPath, kind, sender, token);
  }

  void respond(GDBusMethodInvocation* invocation, const std::string& request, guint32 code,
               GVariant* results) {
    g_dbus_connection_emit_signal(conn_.get(), g_dbus_method_invocation_get_sender(invocation),
                                  request.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(u@a{sv})", code, results), nullptr);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
  }

  static void called(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                     const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                     gpointer data) {
    static_cast<FakePortal*>(data)->serve(method, params, invocation);
  }

  void serve(const std::string& method, GVariant* params, GDBusMethodInvocation* invocation) {
    if (method == "Close") {
      record(fmt::format("Close {}", g_dbus_method_invocation_get_object_path(invocation)));
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    VariantRef options(g_variant_get_child_value(params, g_variant_n_children(params) - 1));
    const gchar* handleToken = nullptr;
    if (!g_variant_lookup(options.get(), "handle_token", "&s", &handleToken)) {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.InvalidArgs", "no handle_token");
      return;
    }
    const std::string request = pathFor(invocation, "request", handleToken);
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);

    if (method == "CreateSession") {
      const gchar* sessionToken = nullptr;
      if (!g_variant_lookup(options.get(), "session_handle_token", "&s", &sessionToken)) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.InvalidArgs", "no session_handle_token");
        return;
      }
      const std::string session = pathFor(invocation, "session", sessionToken);
      {
        std::lock_guard lock(mu_);
        session_ = session;
      }
      record("CreateSession");
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
          "<node><interface name='org.freedesktop.portal.Session'><method name='Close'/>"
          "</interface></node>",
          nullptr);
      static const GDBusInterfaceVTable vtable = {called, nullptr, nullptr, {}};
      sessionObject_ = g_dbus_connection_register_object(
          conn_.get(), session.c_str(), node->interfaces[0], &vtable, this, nullptr, nullptr);
      g_dbus_node_info_unref(node);
      g_variant_builder_add(&results, "{sv}", "session_handle",
                            g_variant_new_string(session.c_str()));
      respond(invocation, request, 0, g_variant_builder_end(&results));
      return;
    }

    // BindShortcuts
    const gchar* session = nullptr;
    const gchar* parent = nullptr;
    GVariant* shortcuts = nullptr;
    g_variant_get(params, "(&o@a(sa{sv})&sa{sv})", &session, &shortcuts, &parent, nullptr);
    VariantRef wanted(shortcuts);
    GText printed(g_variant_print(wanted.get(), FALSE));
    record(fmt::format("BindShortcuts {} {} '{}'", session, printed.get(), parent));
    switch (mode_) {
      case Grants: {
        GVariantBuilder given;
        g_variant_builder_init(&given, G_VARIANT_TYPE("a(sa{sv})"));
        GVariantIter it;
        g_variant_iter_init(&it, wanted.get());
        const gchar* id = nullptr;
        while (g_variant_iter_next(&it, "(&sa{sv})", &id, nullptr)) {
          GVariantBuilder props;
          g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
          g_variant_builder_add(&props, "{sv}", "trigger_description",
                                g_variant_new_string("Ctrl+Shift+Space"));
          g_variant_builder_add(&given, "(s@a{sv})", id, g_variant_builder_end(&props));
        }
        g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_builder_end(&given));
        respond(invocation, request, 0, g_variant_builder_end(&results));
        break;
      }
      case Refuses:
        respond(invocation, request, 1, g_variant_builder_end(&results));
        break;
      case Fails:
        respond(invocation, request, 2, g_variant_builder_end(&results));
        break;
      case Silent:
        g_variant_builder_clear(&results);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
        break;
      default:
        g_variant_builder_clear(&results);
        held_.push_back(invocation);
        break;
    }
  }

  static GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar*, GError**, gpointer) {
    return g_variant_new_uint32(1);
  }

  const Mode mode_;
  MainContextRef ctx_{g_main_context_new()};
  MainLoopRef loop_{g_main_loop_new(ctx_.get(), FALSE)};
  Ref<GDBusConnection> conn_;                 // set before Serving() answers
  guint sessionObject_ = 0;                   // the fake's thread only
  std::vector<GDBusMethodInvocation*> held_;  // the fake's thread only
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<bool> ready_;
  std::string session_;
  Calls calls_;
  std::jthread thread_;  // last: joined first
};

// Counts the shortcut's firings, and says on which thread they ran.
struct Presses {
  void Fire() {
    std::lock_guard lock(mu);
    ++fired;
    threads.push_back(std::this_thread::get_id());
    cv.notify_all();
  }
  // Whether it has fired n times within a few seconds.
  bool Reach(int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 5s, [&] { return fired >= n; });
  }
  int Fired() {
    std::lock_guard lock(mu);
    return fired;
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard lock(mu);
    return threads;
  }
  std::mutex mu;
  std::condition_variable cv;
  int fired = 0;
  std::vector<std::thread::id> threads;
};

const std::string toggleAsked =
    "BindShortcuts <session> [('toggle', {'description': <'Show or hide Qev'>, "
    "'preferred_trigger': <'CTRL+SHIFT+space'>})] ''";

// The session is made and the toggle shortcut asked for as Ctrl+Shift+Space; the desktop's
// own description of the trigger is kept; the session is closed when the client goes.
TEST(GlobalShortcuts, BindsTheToggleAndClosesTheSessionWhenDestroyed) {
  PrivateBus bus;
  FakePortal portal(bus.Address(), FakePortal::Grants);
  ASSERT_TRUE(portal.Serving());
  auto shortcuts = GlobalShortcuts::Bind(bus.Address(), [] {});
  ASSERT_TRUE(shortcuts) << shortcuts.error().message;
  EXPECT_EQ((*shortcuts)->Bound().trigger, "Ctrl+Shift+Space");
  EXPECT_TRUE(portal.Session().starts_with(fmt::format("{}/session/", portalPath)));
  EXPECT_EQ(portal.Seen(), (Calls{"CreateSession", toggleAsked}));
  shortcuts->reset();
  EXPECT_EQ(portal.Seen(), (Calls{"CreateSession", toggleAsked, "Close <session>"}));
}

// The shortcut fires the callback, on the client's thread, each time the desktop reports it
// for our session; the same id in another session, or another id in ours, does not.
TEST(GlobalShortcuts, ActivationInOurSessionCallsBack) {
  PrivateBus bus;
  FakePortal portal(bus.Address(), FakePortal::Grants);
  ASSERT_TRUE(portal.Serving());
  Presses presses;
  auto shortcuts = GlobalShortcuts::Bind(bus.Address(), [&presses] { presses.Fire(); });
  ASSERT_TRUE(shortcuts) << shortcuts.error().message;
  const std::string ours = portal.Session();

  portal.Activate(fmt::format("{}/session/1_99/someone_else", portalPath), "toggle");
  portal.Activate(ours, "other");
  portal.Activate(ours, "toggle");
  ASSERT_TRUE(presses.Reach(1));
  // Signals arrive in order: the two before it were already seen and passed over.
  EXPECT_EQ(presses.Fired(), 1);
  portal.Activate(ours, "toggle");
  ASSERT_TRUE(presses.Reach(2));
  const auto threads = presses.Threads();
  EXPECT_EQ(threads[0], threads[1]);
  EXPECT_NE(threads[0], std::this_thread::get_id());
}

// A desktop that refuses, fails, or does not answer gives no shortcut, says why, in bounded
// time, and the session it had started is closed.
TEST(GlobalShortcuts, RefusalFailureAndSilenceAreErrors) {
  PrivateBus bus;
  const std::vector<std::pair<FakePortal::Mode, std::string>> cases = {
      {FakePortal::Refuses, "the shortcut was refused"},
      {FakePortal::Fails, "the desktop failed to bind the shortcut"},
      {FakePortal::Silent,
       "the desktop did not answer the request to bind the shortcut within 0.3 s"},
      {FakePortal::Stalls, "the desktop portal did not answer the request to bind the shortcut"},
  };
  for (const auto& [mode, message] : cases) {
    SCOPED_TRACE(message);
    FakePortal portal(bus.Address(), mode);
    ASSERT_TRUE(portal.Serving());
    const auto start = std::chrono::steady_clock::now();
    auto shortcuts = GlobalShortcuts::Bind(bus.Address(), [] {}, {.bus = 300ms, .answer = 300ms});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    ASSERT_FALSE(shortcuts);
    EXPECT_EQ(shortcuts.error().message, message);
    EXPECT_EQ(portal.Seen(), (Calls{"CreateSession", toggleAsked, "Close <session>"}));
  }
}

// No portal on the bus, a portal without global shortcuts or too old to give their version,
// or no bus at all: the desktop offers none, and nothing is asked of it.
TEST(GlobalShortcuts, WithoutThePortalTheDesktopOffersNone) {
  PrivateBus bus;
  const std::string offersNone = "the desktop offers no global shortcuts";
  for (auto mode : {FakePortal::NoInterface, FakePortal::NoVersion}) {
    SCOPED_TRACE(mode);
    FakePortal portal(bus.Address(), mode);
    ASSERT_TRUE(portal.Serving());
    auto shortcuts = GlobalShortcuts::Bind(bus.Address(), [] {}, {.bus = 500ms, .answer = 500ms});
    ASSERT_FALSE(shortcuts);
    EXPECT_TRUE(shortcuts.error().message.starts_with(offersNone)) << shortcuts.error().message;
    EXPECT_TRUE(portal.Seen().empty());
  }
  for (const std::string& address : {bus.Address(), std::string("unix:path=/nonexistent/bus")}) {
    SCOPED_TRACE(address);
    auto shortcuts = GlobalShortcuts::Bind(address, [] {}, {.bus = 500ms, .answer = 500ms});
    ASSERT_FALSE(shortcuts);
    EXPECT_TRUE(shortcuts.error().message.starts_with(offersNone)) << shortcuts.error().message;
  }
}

}  // namespace
}  // namespace qev::desktop
