// qev: the launcher's desktop program. Builds everything once, in a fixed order, then runs the
// GTK loop until the process is asked to stop.

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "apps/desktop/assets.h"
#include "apps/desktop/automation.h"
#include "apps/desktop/bridge.h"
#include "apps/desktop/host/catalog_linux.h"
#include "apps/desktop/host/panel.h"
#include "apps/desktop/host/runner.h"
#include "apps/desktop/host/userdata.h"
#include "apps/desktop/hotkey.h"
#include "apps/desktop/logger.h"
#include "apps/desktop/providers.h"
#include "apps/desktop/shell/gtk_thread.h"
#include "apps/desktop/shell/panel.h"
#include "apps/desktop/shell/placement.h"
#include "apps/desktop/shell/shell.h"
#include "kernel/launcher.h"
#include "kernel/wire.h"
#include "ports/fake.h"

namespace qev::desktop {
namespace {

gboolean quit(gpointer) {
  gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

gboolean runStarted(gpointer data) {
  for (auto& handler : *static_cast<std::vector<std::function<void()>>*>(data)) handler();
  return G_SOURCE_REMOVE;
}

int run(int argc, char** argv) {
  // Global hot-keys and window placement need X11; a Wayland session runs us through XWayland.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    Log("gtk: cannot open the display");
    return 1;
  }
  // This thread owns GLib's default context from now on, so work handed to "the GTK thread"
  // (window calls, icon rendering) waits for it instead of running wherever it was asked for.
  g_main_context_acquire(nullptr);
  g_set_application_name("Qev");
  g_set_prgname("qev");

  const bool automation = AutomationWanted(std::getenv("QEV_E2E"));
  GtkThread gtk;
  // Page calls leave the GTK thread here: the launcher's queue may be full, and the loop may be
  // waiting for the GTK thread at that very moment.
  CallQueue calls;

  // 1. The bridge and the application: the page with its icon route, the bound methods.
  Bridge bridge;
  ShellOptions options{
      .page = PageHandler(),
      .onCall =
          [&](BridgeCall call, ReplyFunc reply) {
            calls.Post([&bridge, call = std::move(call), reply = std::move(reply)] {
              reply(bridge.Call(call.Method, call.Args));
            });
          },
      .onClose = [&] { calls.Post([&bridge] { bridge.Hide(); }); },
      .consoleToStdout = automation,
  };
  std::shared_ptr<EventSink> sink;
  Shell* shell = nullptr;
  options.onLoaded = [&] {
    // Views sent while the page loaded found no dispatcher yet.
    if (sink) shell->Emit("launcher:view", kernel::ViewJSON(sink->Last()));
  };

  // 2. The "panel" window, hidden, its web view fully transparent.
  Shell window(gtk, std::move(options));
  shell = &window;

  // 3. The host services: in-memory ones, with the desktop runner and user-data folder.
  ports::Host host = ports::Fake();
  host.Process = std::make_shared<Runner>();
  host.UserData = NewUserData();

  // 4. The panel on the window, and its remembered position.
  auto panel =
      std::make_shared<Panel>(gtk, &window, ports::Caps{.Glass = 1, .NonActivating = false});
  WatchPanelPlacement(window.Window());

  // 5. The view sink, emitting every View to the page.
  sink = std::make_shared<EventSink>(
      [&window](const std::string& name, const std::string& json) { window.Emit(name, json); });

  // 6. The launcher.
  std::unique_ptr<kernel::Launcher> launcher = kernel::Launcher::New(host, panel, sink);

  // 7. The installed-application catalog and the providers.
  auto catalog = std::make_shared<XDGCatalog>();
  RegisterProviders(*launcher, host, catalog);

  // 8. The bridge gets the launcher; the usage profile and the onboarding state join it here.
  bridge.launcher = launcher.get();

  // 9. The update manager starts here; without one the bridge's update methods do nothing.

  // 10. Start: warm-ups finish before the window system runs.
  if (auto started = launcher->Start(kernel::Context()); !started) {
    Log(started.error().message);
    return 1;
  }

  std::vector<std::function<void()>> onStarted;
  // 11. The automation server, and the panel shown for the driver from the start. The server
  // listens only once that show is queued: a driver that starts typing as soon as "/health"
  // answers must not have its first input wiped by the start-up reset.
  std::unique_ptr<AutomationServer> server;
  if (automation) {
    server = std::make_unique<AutomationServer>(AutomationDeps{
        .Input = [&bridge](std::string text) { bridge.Input(std::move(text)); },
        .Key = [&bridge](int code) { bridge.Key(code); },
        .LastView = [&sink] { return sink->Last(); },
        .Icon = ServeIcon,
        .Installed =
            [catalog] {
              std::vector<CatalogHit> hits;
              for (const auto& e : *catalog->Installed()) hits.push_back({e.Name, e.Path});
              return hits;
            },
    });
    onStarted.push_back([&] {
      calls.Post([&] {
        bridge.Show();
        (void)server->Start();  // a taken port leaves the program running without it
      });
    });
  }

  // 12. The usage profile, emitted once the application runs.
  onStarted.push_back([&] {
    if (!bridge.analytics) return;
    window.Emit("analytics:profile", ToJSON(bridge.analytics->Profile()).dump());
  });

  // 13. The hot-key; the program goes on without one.
  auto hotkey = Accelerator(panelHotkey);
  Status bound =
      hotkey ? window.BindHotkey(*hotkey, [&] { calls.Post([&bridge] { bridge.Toggle(); }); })
             : Status(std::unexpected(hotkey.error()));
  if (!bound) {
    Log("hotkey: " + bound.error().message);
    bridge.hotkeyErr = true;
  }

  // 14. Onboarding on first run. Computed off the GTK thread: it may post to the launcher.
  onStarted.push_back([&] {
    calls.Post([&] {
      OnboardingPayload state = bridge.OnboardingState();
      if (!state.Show) return;
      bridge.Show();
      window.Emit("onboarding:show", ToJSON(state).dump());
    });
  });

  // 15. Run until asked to stop.
  g_idle_add(runStarted, &onStarted);
  g_unix_signal_add(SIGINT, quit, nullptr);
  g_unix_signal_add(SIGTERM, quit, nullptr);
  gtk_main();
  // The web view's processes end with us, however busy the page is.
  window.Close();

  // Wind down in the reverse order of need: nothing may wait for the GTK loop any more, then
  // the callers of the launcher stop, then the launcher itself.
  gtk.Close();
  calls.Stop();
  if (server) server->Stop();
  launcher.reset();
  return 0;
}

}  // namespace
}  // namespace qev::desktop

int main(int argc, char** argv) {
  return qev::desktop::run(argc, argv);
}
