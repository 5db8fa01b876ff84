// qev: the launcher's desktop program. Builds everything once, in a fixed order, then runs the
// GTK loop until the process is asked to stop.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <malloc.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apps/desktop/automation.h"
#include "apps/desktop/bridge.h"
#include "apps/desktop/cli/command_line.h"
#include "apps/desktop/cli/instance.h"
#include "apps/desktop/linux/after_quiet.h"
#include "apps/desktop/linux/apps/catalog_watch.h"
#include "apps/desktop/linux/apps/gio_watcher.h"
#include "apps/desktop/linux/apps/xdg_catalog.h"
#include "apps/desktop/linux/clipboard/gtk_clipboard.h"
#include "apps/desktop/linux/process/runner.h"
#include "apps/desktop/linux/process/sessions.h"
#include "apps/desktop/linux/state/analytics.h"
#include "apps/desktop/linux/state/autostart.h"
#include "apps/desktop/linux/state/onboarding.h"
#include "apps/desktop/linux/state/userdata.h"
#include "apps/desktop/linux/ui_thread/gtk_thread.h"
#include "apps/desktop/linux/x11/front_window.h"
#include "apps/desktop/linux/x11/hotkey.h"
#include "apps/desktop/logger.h"
#include "apps/desktop/providers.h"
#include "apps/desktop/ui/assets.h"
#include "apps/desktop/ui/panel.h"
#include "apps/desktop/ui/placement.h"
#include "apps/desktop/ui/rendering.h"
#include "apps/desktop/ui/shell.h"
#include "apps/desktop/ui/view_sink.h"
#include "apps/desktop/updates/manager.h"
#include "kernel/launcher.h"
#include "kernel/wire.h"
#include "ports/fake.h"

namespace qev::desktop {
namespace {

gboolean quit(gpointer) {
  gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

gboolean quitOnce(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

gboolean runStarted(gpointer data) {
  for (auto& handler : *static_cast<std::vector<std::function<void()>>*>(data)) handler();
  return G_SOURCE_REMOVE;
}

int run(int argc, char** argv) {
  // Large buffers (a pasted page of text, its views, a clipboard read) go back to the system
  // when freed. glibc would otherwise raise this threshold after the first such free and keep
  // every later one in its heaps for the rest of a run that lasts weeks.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  // Every search thread would otherwise get a heap of its own (up to eight per core), each
  // keeping what its searches freed until the idle trim: one per core is contention enough.
  mallopt(M_ARENA_MAX, static_cast<int>(std::max(2u, std::thread::hardware_concurrency())));
  auto request = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!request) {
    std::fprintf(stderr, "qev: %s\nTry \"qev --help\".\n", request.error().message.c_str());
    return 2;
  }
  if (auto status = AnswerCommandLine(*request)) return *status;

  // One program per user: a Qev already running is asked to show its panel instead.
  std::unique_ptr<InstanceServer> instance;
  if (auto path = InstanceSocketPath(ProcessEnv); !path) {
    Log(path.error().message + "; more than one Qev may run");
  } else {
    auto sent = SendRequest(*path, requestShow);
    if (sent && *sent) return 0;
    auto listening = sent
                         ? InstanceServer::Listen(*path)
                         : Expected<std::unique_ptr<InstanceServer>>(std::unexpected(sent.error()));
    if (!listening) {
      std::fprintf(stderr, "qev: %s\n", listening.error().message.c_str());
      return 1;
    }
    instance = std::move(*listening);
  }

  // Decided before GTK starts: drawing on the CPU keeps OpenGL out of this process.
  const RenderingProbe rendering = ProbeRendering();
  const bool softwareRendering = SoftwareRendering(rendering);
  std::optional<CpuOnlyEnvironment> cpuOnly;
  if (softwareRendering) cpuOnly.emplace(rendering);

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
      .log = [](const std::string& line) { Log(line); },
      .consoleToStdout = automation,
      .softwareRendering = softwareRendering,
  };
  std::shared_ptr<EventSink> sink;
  Shell* shell = nullptr;
  options.onLoaded = [&] {
    // Views sent while the page loaded found no dispatcher yet.
    if (sink) shell->Emit("launcher:view", sink->PageJSON());
  };

  // 2. The "panel" window, hidden, its web view fully transparent.
  Shell window(gtk, std::move(options));
  shell = &window;
  cpuOnly.reset();  // read by GTK and WebKit by now; the programs we start never see it

  // 3. The host services: the desktop's own; the remaining in-memory ones stay.
  ports::Host host = ports::Fake();
  host.Process = std::make_shared<Runner>();
  host.Sessions = std::make_shared<Sessions>();
  host.UserData = NewUserData();
  host.Clipboard = std::make_shared<SystemClipboard>();
  auto frontmost = std::make_shared<X11Frontmost>([&window] { return WindowID(window.Window()); });
  host.Frontmost = frontmost;
  host.Watcher = std::make_shared<GioWatcher>();
  if (auto path = AutostartPath()) host.Login = std::make_shared<LoginItem>(*path, ProgramPath());

  // 4. The panel on the window, and its remembered position.
  auto panel =
      std::make_shared<Panel>(gtk, &window, ports::Caps{.Glass = 1, .NonActivating = false});
  WatchPanelPlacement(window.Window());

  // 5. The view sink, emitting every View to the page. Each View ends a piece of work whose
  // garbage the allocator gives back once the program is quiet again: searches run on many
  // threads, and glibc keeps what each frees in that thread's heap until asked to trim (a few
  // dozen searches with long lists left 200+ MB unused).
  AfterQuiet idleTrim(host.Clock, std::chrono::seconds(2),
                      [](const kernel::Context&) { malloc_trim(0); });
  sink = std::make_shared<EventSink>(
      [&window, &idleTrim](const std::string& name, const std::string& json, bool provisional) {
        window.Emit(name, json, provisional);
        idleTrim.Poke();
      });

  // 6. The launcher.
  std::unique_ptr<kernel::Launcher> launcher = kernel::Launcher::New(host, panel, sink);

  // 7. The installed-application catalog and the providers.
  auto catalog = std::make_shared<XDGCatalog>();
  RegisterProviders(*launcher, host, catalog);

  // 8. The bridge gets the launcher; the usage profile and the onboarding state join it here.
  bridge.launcher = launcher.get();
  bridge.views = sink;
  bridge.analytics = std::make_shared<Analytics>(host.UserData, qevVersion);
  bridge.onboarding = std::make_shared<Onboarding>(host.UserData);

  // 9. The update manager; without one the bridge's update methods do nothing. The bridge only
  // borrows it, so that it ends before the window it reports to.
  std::vector<std::function<void()>> onStarted;
  std::shared_ptr<updates::Manager> updateManager;
  updates::App updatesApp{
      .Emit = [&window](const std::string& name,
                        const std::string& json) { window.Emit(name, json); },
      .OnStarted = [&onStarted](std::function<void()> f) { onStarted.push_back(std::move(f)); },
      .Quit = [] { g_idle_add(quitOnce, nullptr); },
  };
  if (auto m = updates::Start(&updatesApp, {.Runner = host.Process, .Clock = host.Clock}); m) {
    updateManager = *m;
  } else {
    Log("updates: " + m.error().message);
  }
  bridge.updates =
      std::shared_ptr<Bridge::UpdateService>(std::shared_ptr<void>(), updateManager.get());

  // 10. Start: warm-ups finish before the window system runs.
  if (auto started = launcher->Start(kernel::Context()); !started) {
    Log(started.error().message);
    return 1;
  }

  // The catalog follows applications installed and removed while the program runs.
  CatalogWatch catalogWatch(
      host.Watcher, host.Clock, [] { return WatchedFolders(ApplicationFolders(ProcessEnv)); },
      [catalog](const kernel::Context& ctx) { (void)catalog->Warm(ctx); });
  catalogWatch.Start();

  // Requests of later `qev` runs, now that there is a launcher to take them.
  if (instance) {
    instance->Start([&launcher](const std::string& verb) {
      if (verb == requestShow) launcher->Show();
      if (verb == requestHide) launcher->Hide();
      if (verb == requestToggle) launcher->Toggle();
    });
  }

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

  // 12. The usage profile, emitted once the application runs; read off the GTK thread, since a
  // first read writes the device id.
  onStarted.push_back([&] {
    calls.Post([&] {
      if (!bridge.analytics) return;
      window.Emit("analytics:profile", ToJSON(bridge.analytics->Profile()).dump());
    });
  });

  // 13. The hot-key; the program goes on without one.
  GlobalHotkey globalHotkey;
  auto hotkey = Accelerator(panelHotkey);
  Status bound = hotkey ? globalHotkey.Bind(*hotkey,
                                            [&](std::uint32_t time) {
                                              window.NoteUserTime(time);
                                              calls.Post([&bridge] { bridge.Toggle(); });
                                            })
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
  g_unix_signal_add(SIGHUP, quit, nullptr);  // the terminal it was started from closed
  gtk_main();
  if (instance) instance->Stop();
  // What Qev put on the clipboard outlives it where a clipboard manager takes it over.
  SystemClipboard::Store();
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
