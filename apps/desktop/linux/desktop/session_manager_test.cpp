#include "apps/desktop/linux/desktop/session_manager.h"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "apps/desktop/linux/desktop/desktop_linux.h"
#include "apps/desktop/linux/glib_ptr.h"
#include "tests/support/support.h"

namespace qev::desktop {
namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

// A session manager as the desktop serves it: its name, object and interface, and the methods
// the interface declares (the bus refuses calls whose arguments do not match them).
struct Service {
  std::string name, path, interface, methods;
};

const Service gnome{"org.gnome.SessionManager", "/org/gnome/SessionManager",
                    "org.gnome.SessionManager",
                    "<method name='Logout'><arg type='u' direction='in'/></method>"
                    "<method name='Reboot'/><method name='Shutdown'/>"};
const Service plasma{"org.kde.Shutdown", "/Shutdown", "org.kde.Shutdown",
                     "<method name='logout'/><method name='logoutAndReboot'/>"
                     "<method name='logoutAndShutdown'/>"};
const Service ksmserver{"org.kde.ksmserver", "/KSMServer", "org.kde.KSMServerInterface",
                        "<method name='logout'><arg type='i' direction='in'/>"
                        "<arg type='i' direction='in'/><arg type='i' direction='in'/></method>"};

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

// Serves one session manager on the bus from a thread of its own, recording each call as its
// method and arguments. It answers, refuses, or keeps every call waiting until it goes.
class FakeManager {
 public:
  enum Mode { Answers, Refuses, Silent };

  FakeManager(const std::string& address, Service service, Mode mode)
      : service_(std::move(service)), mode_(mode) {
    thread_ = std::jthread([this, address] { run(address); });
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return ready_.has_value(); });
  }
  ~FakeManager() {
    g_main_context_invoke(
        ctx_.get(),
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_.get());
  }

  // Whether it took its name on the bus.
  bool Serving() const { return ready_.value_or(false); }
  Calls Seen() {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  void run(const std::string& address) {
    g_main_context_push_thread_default(ctx_.get());
    bool named = false;
    GErrorSlot err;
    Ref<GDBusConnection> conn(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, err.Out()));
    guint object = 0;
    if (conn) {
      const std::string xml = "<node><interface name='" + service_.interface + "'>" +
                              service_.methods + "</interface></node>";
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
      static const GDBusInterfaceVTable vtable = {called, nullptr, nullptr, {}};
      object = g_dbus_connection_register_object(
          conn.get(), service_.path.c_str(), node->interfaces[0], &vtable, this, nullptr, nullptr);
      g_dbus_node_info_unref(node);
      // 4: do not queue; the answer 1 says the name is ours.
      VariantRef reply(g_dbus_connection_call_sync(
          conn.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", service_.name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, err.Out()));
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
    // Given back before the connection closes, so the next one to look finds it free.
    if (named) {
      VariantRef released(g_dbus_connection_call_sync(
          conn.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "ReleaseName", g_variant_new("(s)", service_.name.c_str()), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    }
    if (object) g_dbus_connection_unregister_object(conn.get(), object);
    if (conn) g_dbus_connection_close_sync(conn.get(), nullptr, nullptr);
    conn.reset();
    while (g_main_context_iteration(ctx_.get(), FALSE)) {
    }
    g_main_context_pop_thread_default(ctx_.get());
  }

  static void called(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                     const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                     gpointer data) {
    auto* self = static_cast<FakeManager*>(data);
    {
      GText args(g_variant_print(params, TRUE));
      std::lock_guard lock(self->mu_);
      self->calls_.push_back(std::string(method) + " " + args.get());
    }
    switch (self->mode_) {
      case Answers:
        g_dbus_method_invocation_return_value(invocation, nullptr);
        break;
      case Refuses:
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.AccessDenied", "not now");
        break;
      case Silent:
        self->held_.push_back(invocation);
        break;
    }
  }

  const Service service_;
  const Mode mode_;
  MainContextRef ctx_{g_main_context_new()};
  MainLoopRef loop_{g_main_loop_new(ctx_.get(), FALSE)};
  std::vector<GDBusMethodInvocation*> held_;  // the fake's thread only
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<bool> ready_;
  Calls calls_;
  std::jthread thread_;  // last: joined first
};

// Records every program it is asked to run, and runs none.
class Recorder final : public ports::Runner {
 public:
  std::optional<std::string> Env(const std::string&) override { return std::nullopt; }
  std::string OS() override { return "linux"; }
  ports::RunReply Run(const kernel::Context&, const std::string& name,
                      const std::vector<std::string>&, const ports::RunOpts&) override {
    std::lock_guard lock(mu);
    ran.push_back(name);
    return {ports::RunResult{}, Ok()};
  }
  std::mutex mu;
  Calls ran;
};

// The desktop on the private bus, with windows that close at once when asked.
struct DesktopOnBus {
  explicit DesktopOnBus(const std::string& bus, std::chrono::milliseconds limit = sessionBusLimit) {
    services.runner = runner;
    services.askSessionManager = [bus, limit](SessionEnd what) {
      return AskSessionManager(bus, what, limit);
    };
    services.clock = std::make_shared<testing::ManualClock>();
    services.closeOtherWindows = [this] {
      ++closes;
      return Ok();
    };
    services.otherWindows = [] { return Expected<std::vector<std::string>>(); };
  }
  std::shared_ptr<Recorder> runner = std::make_shared<Recorder>();
  DesktopServices services;
  int closes = 0;
};

struct Action {
  SessionEnd what;
  Status (ports::Desktop::*run)();
};
const Action actions[] = {
    {SessionEnd::LogOut, &ports::Desktop::LogOut},
    {SessionEnd::Restart, &ports::Desktop::Restart},
    {SessionEnd::ShutDown, &ports::Desktop::ShutDown},
};

// Each session manager gets its own request for each way of ending the session, and nothing
// else happens: no window is asked to close, no program runs.
TEST(SessionManager, EachManagerIsAskedInItsOwnWords) {
  PrivateBus bus;
  const std::vector<std::pair<Service, std::map<SessionEnd, std::string>>> cases = {
      {gnome,
       {{SessionEnd::LogOut, "Logout (uint32 0,)"},
        {SessionEnd::Restart, "Reboot ()"},
        {SessionEnd::ShutDown, "Shutdown ()"}}},
      {plasma,
       {{SessionEnd::LogOut, "logout ()"},
        {SessionEnd::Restart, "logoutAndReboot ()"},
        {SessionEnd::ShutDown, "logoutAndShutdown ()"}}},
      {ksmserver,
       {{SessionEnd::LogOut, "logout (-1, 0, -1)"},
        {SessionEnd::Restart, "logout (-1, 1, -1)"},
        {SessionEnd::ShutDown, "logout (-1, 2, -1)"}}},
  };
  for (const auto& [service, want] : cases) {
    for (const auto& a : actions) {
      SCOPED_TRACE(service.name + ": " + std::string(Name(a.what)));
      FakeManager manager(bus.Address(), service, FakeManager::Answers);
      ASSERT_TRUE(manager.Serving());
      DesktopOnBus d(bus.Address());
      LinuxDesktop desktop(d.services);
      EXPECT_TRUE((desktop.*a.run)());
      EXPECT_EQ(manager.Seen(), Calls{want.at(a.what)});
      EXPECT_EQ(d.closes, 0);
      EXPECT_TRUE(d.runner->ran.empty());
    }
  }
}

// GNOME's is asked first; a desktop that serves both has one session.
TEST(SessionManager, TheFirstManagerPresentIsTheOnlyOneAsked) {
  PrivateBus bus;
  FakeManager kde(bus.Address(), plasma, FakeManager::Answers);
  FakeManager old(bus.Address(), ksmserver, FakeManager::Answers);
  ASSERT_TRUE(kde.Serving() && old.Serving());
  {
    FakeManager first(bus.Address(), gnome, FakeManager::Answers);
    ASSERT_TRUE(first.Serving());
    EXPECT_EQ(AskSessionManager(bus.Address(), SessionEnd::Restart), Status(Ok()));
    EXPECT_EQ(first.Seen(), Calls{"Reboot ()"});
    EXPECT_TRUE(kde.Seen().empty());
  }
  EXPECT_EQ(AskSessionManager(bus.Address(), SessionEnd::Restart), Status(Ok()));
  EXPECT_EQ(kde.Seen(), Calls{"logoutAndReboot ()"});
  EXPECT_TRUE(old.Seen().empty());
}

// A manager that refuses or does not answer is the action's error, in bounded time; nothing is
// done around it.
TEST(SessionManager, AManagerThatRefusesOrIsSilentStopsTheAction) {
  PrivateBus bus;
  for (auto mode : {FakeManager::Refuses, FakeManager::Silent}) {
    SCOPED_TRACE(mode);
    FakeManager manager(bus.Address(), gnome, mode);
    ASSERT_TRUE(manager.Serving());
    DesktopOnBus d(bus.Address(), 300ms);
    LinuxDesktop desktop(d.services);
    const auto start = std::chrono::steady_clock::now();
    auto st = desktop.ShutDown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    ASSERT_FALSE(st);
    EXPECT_TRUE(
        st.error().message.starts_with("shut down: the session manager did not take the request"))
        << st.error().message;
    EXPECT_EQ(manager.Seen(), Calls{"Shutdown ()"});
    EXPECT_EQ(d.closes, 0);
    EXPECT_TRUE(d.runner->ran.empty());
  }
}

// With no session manager on the bus, or no bus at all, the desktop closes the other
// applications itself and then ends the session.
TEST(SessionManager, WithoutOneTheDesktopEndsTheSessionItself) {
  PrivateBus bus;
  for (const std::string& address : {bus.Address(), std::string("unix:path=/nonexistent/bus")}) {
    SCOPED_TRACE(address);
    EXPECT_FALSE(AskSessionManager(address, SessionEnd::LogOut, 500ms).has_value());
    DesktopOnBus d(address, 500ms);
    LinuxDesktop desktop(d.services);
    EXPECT_TRUE(desktop.Restart());
    EXPECT_EQ(d.closes, 1);
    EXPECT_EQ(d.runner->ran, Calls{"systemctl"});
  }
}

}  // namespace
}  // namespace qev::desktop
