#include "apps/desktop/desktop_app.h"

#include <gtk/gtk.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "apps/desktop/cli/command_line.h"
#include "apps/desktop/linux/apps/gio_watcher.h"
#include "apps/desktop/linux/clipboard/gtk_clipboard.h"
#include "apps/desktop/linux/env.h"
#include "apps/desktop/linux/process/runner.h"
#include "apps/desktop/linux/process/sessions.h"
#include "apps/desktop/linux/state/analytics.h"
#include "apps/desktop/linux/state/autostart.h"
#include "apps/desktop/linux/state/onboarding.h"
#include "apps/desktop/linux/state/preferences.h"
#include "apps/desktop/linux/state/userdata.h"
#include "apps/desktop/linux/x11/front_window.h"
#include "apps/desktop/logger.h"
#include "apps/desktop/providers.h"
#include "apps/desktop/ui/assets.h"
#include "apps/desktop/ui/placement.h"
#include "kernel/wire.h"
#include "ports/fake.h"

namespace qev::desktop {

namespace {

// One program per user: a Qev already running is asked to show its panel instead. The socket
// this one listens on, none when there is no runtime folder; or the exit status.
std::expected<std::unique_ptr<InstanceServer>, int> claimInstance() {
  auto path = InstanceSocketPath(ProcessEnv);
  if (!path) {
    Log(path.error().message + "; more than one Qev may run");
    return nullptr;
  }
  auto sent = SendRequest(*path, requestShow);
  if (sent && *sent) return std::unexpected(0);
  auto listening = sent ? InstanceServer::Listen(*path)
                        : Expected<std::unique_ptr<InstanceServer>>(std::unexpected(sent.error()));
  if (!listening) {
    std::fprintf(stderr, "qev: %s\n", listening.error().message.c_str());
    return std::unexpected(1);
  }
  return std::move(*listening);
}

// The desktop's own services; the remaining in-memory ones stay. The window exists, so GTK and
// WebKit have read the rendering variables: they go first, and the programs the services start
// never see them.
ports::Host desktopHost(Shell& window, Toolkit& toolkit) {
  toolkit.ForgetRenderingVariables();
  ports::Host host = ports::Fake();
  host.Process = std::make_shared<Runner>();
  host.Sessions = std::make_shared<Sessions>();
  host.UserData = NewUserData();
  host.Clipboard = std::make_shared<SystemClipboard>();
  host.Frontmost = std::make_shared<X11Frontmost>([&window] { return WindowID(window.Window()); });
  host.Watcher = std::make_shared<GioWatcher>();
  if (auto path = AutostartPath()) host.Login = std::make_shared<LoginItem>(*path, ProgramPath());
  return host;
}

}  // namespace

std::expected<std::unique_ptr<DesktopApp>, int> DesktopApp::Start(int& argc, char**& argv) {
  auto instance = claimInstance();
  if (!instance) return std::unexpected(instance.error());
  auto toolkit = Toolkit::Open(argc, argv);
  if (!toolkit) {
    Log(toolkit.error().message);
    return std::unexpected(1);
  }
  std::unique_ptr<DesktopApp> app(new DesktopApp(std::move(*toolkit), std::move(*instance)));
  if (Status started = app->start(); !started) {
    Log(started.error().message);
    return std::unexpected(1);
  }
  return app;
}

DesktopApp::DesktopApp(std::unique_ptr<Toolkit> toolkit, std::unique_ptr<InstanceServer> instance)
    : toolkit_(std::move(toolkit)),
      automation_(AutomationWanted(std::getenv("QEV_E2E"))),
      window_(gtk_, shellOptions()),
      host_(desktopHost(window_, *toolkit_)),
      panel_(
          std::make_shared<Panel>(gtk_, &window_, ports::Caps{.Glass = 1, .NonActivating = false})),
      // Searches run on many threads, and glibc keeps what each frees in that thread's heap
      // until asked to trim: a few dozen searches with long lists left 200+ MB unused.
      idleTrim_(host_.Clock, std::chrono::seconds(2),
                [](const kernel::Context&) { malloc_trim(0); }),
      sink_(std::make_shared<EventSink>(
          [this](const std::string& name, const std::string& json, bool provisional) {
            window_.Emit(name, json, provisional);
            idleTrim_.Poke();
          })),
      catalog_(std::make_shared<XDGCatalog>()),
      launcher_(kernel::Launcher::New(host_, panel_, sink_)),
      updatesApp_{
          .Emit = [this](const std::string& name,
                         const std::string& json) { window_.Emit(name, json); },
          .OnStarted = [this](std::function<void()> f) { onStarted_.push_back(std::move(f)); },
          .Quit = [] { Toolkit::Quit(); },
      },
      instance_(std::move(instance)) {
  WatchPanelPlacement(window_.Window());
  // A press that shows the panel keeps the keys typed after it for the panel.
  hotkey_ = std::make_unique<PanelHotkey>(
      host_.UserData,
      GlobalHotkey::Callbacks{
          .catchKeys = [this] { return !window_.Shown(); },
          .onPress =
              [this](std::uint32_t time, bool caught) {
                gtk_.Post([this, time, caught] {
                  if (caught) {
                    window_.ExpectKeys();
                    hotkey_->SetTarget(window_.NativeWindow());
                  }
                  window_.NoteUserTime(time);
                  calls_.Post([this] { bridge_.Toggle(); });
                });
              },
          .onCaught =
              [this](std::vector<CaughtKey> caught) {
                gtk_.Post([this, caught = std::move(caught)] {
                  std::vector<KeyStroke> keys;
                  for (const auto& k : caught) {
                    keys.push_back(
                        {.press = k.press, .time = k.time, .code = k.code, .state = k.state});
                  }
                  window_.TakeKeys(keys);
                });
              },
      });
  auto analytics = std::make_shared<Analytics>(host_.UserData, qevVersion);
  RegisterProviders(
      *launcher_, host_, catalog_,
      std::make_shared<DesktopPreferences>(
          host_.Login, analytics,
          DesktopPreferences::HotkeyKeeper{
              .text = [this] { return hotkey_->Text(); },
              .change = [this](const std::string& text) { return hotkey_->Change(text); }}));

  // The bridge gets the launcher; the usage profile and the onboarding state join it here.
  bridge_.launcher = launcher_.get();
  bridge_.views = sink_;
  bridge_.analytics = std::move(analytics);
  bridge_.onboarding = std::make_shared<Onboarding>(host_.UserData);

  // The bridge only borrows the update manager, so that it ends before the window it reports
  // to. Built for a distribution, the program has none: the distribution updates it.
#if QEV_UPDATER
  if (auto m = updates::Start(&updatesApp_, {.Runner = host_.Process, .Clock = host_.Clock}); m) {
    updates_ = *m;
  } else {
    Log("updates: " + m.error().message);
  }
#endif
  bridge_.updates = std::shared_ptr<Bridge::UpdateService>(std::shared_ptr<void>(), updates_.get());
}

ShellOptions DesktopApp::shellOptions() {
  return {
      .page = PageHandler(),
      .onCall =
          [this](BridgeCall call, ReplyFunc reply) {
            calls_.Post([this, call = std::move(call), reply = std::move(reply)] {
              reply(bridge_.Call(call.Method, call.Args));
            });
          },
      // Views sent while the page loaded found no dispatcher yet.
      .onLoaded = [this] { window_.Emit("launcher:view", sink_->PageJSON()); },
      .onClose = [this] { calls_.Post([this] { bridge_.Hide(); }); },
      .log = [](const std::string& line) { Log(line); },
      .consoleToStdout = automation_,
      .softwareRendering = toolkit_->SoftwareRendering(),
  };
}

Status DesktopApp::start() {
  // Warm-ups finish before the window system runs.
  if (Status started = launcher_->Start(kernel::Context()); !started) return started;

  catalogWatch_.emplace(
      host_.Watcher, host_.Clock, [] { return WatchedFolders(ApplicationFolders(ProcessEnv)); },
      [catalog = catalog_](const kernel::Context& ctx) { (void)catalog->Warm(ctx); });
  catalogWatch_->Start();

  // Requests of later `qev` runs, now that there is a launcher to take them.
  if (instance_) {
    instance_->Start([this](const std::string& verb) {
      if (verb == requestShow) launcher_->Show();
      if (verb == requestHide) launcher_->Hide();
      if (verb == requestToggle) launcher_->Toggle();
    });
  }

  // The automation server, and the panel shown for the driver from the start. The server
  // listens only once that show is queued: a driver that starts typing as soon as "/health"
  // answers must not have its first input wiped by the start-up reset.
  if (automation_) {
    server_ = std::make_unique<AutomationServer>(AutomationDeps{
        .Input = [this](std::string text) { bridge_.Input(std::move(text)); },
        .Key = [this](int code) { bridge_.Key(code); },
        .LastView = [this] { return sink_->Last(); },
        .Icon = ServeIcon,
        .Installed =
            [catalog = catalog_] {
              std::vector<CatalogHit> hits;
              for (const auto& e : *catalog->Installed()) hits.push_back({e.Name, e.Path});
              return hits;
            },
    });
    onStarted_.push_back([this] {
      calls_.Post([this] {
        bridge_.Show();
        (void)server_->Start();  // a taken port leaves the program running without it
      });
    });
  }

  // The usage profile, emitted once the application runs; read off the GTK thread, since a
  // first read writes the device id.
  onStarted_.push_back([this] {
    calls_.Post([this] {
      if (!bridge_.analytics) return;
      window_.Emit("analytics:profile", ToJSON(bridge_.analytics->Profile()).dump());
    });
  });

  // The hot-key; the program goes on without one.
  Status bound = hotkey_->Start();
  if (!bound) {
    Log("hotkey: " + bound.error().message);
    bridge_.hotkeyErr = true;
  }
  // A Wayland session passes no keys to a grab: its desktop portal may bind the hot-key instead.
  if (!HotkeyUsable(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_SESSION_TYPE"))) {
    portalHotkey_ = std::make_unique<PortalHotkey>(
        [this] { calls_.Post([this] { bridge_.Toggle(); }); },
        [this](const Expected<BoundShortcut>& got) {
          if (!got) {
            Log("hotkey: through the desktop portal: " + got.error().message);
            return;
          }
          Log(got->trigger.empty()
                  ? std::string("hotkey: bound through the desktop portal")
                  : fmt::format("hotkey: bound through the desktop portal as {}", got->trigger));
          calls_.Post([this] { bridge_.hotkeyErr = false; });
        });
  }

  // Onboarding on first run. Computed off the GTK thread: it may post to the launcher.
  onStarted_.push_back([this] {
    calls_.Post([this] {
      OnboardingPayload state = bridge_.OnboardingState();
      if (!state.Show) return;
      bridge_.Show();
      window_.Emit("onboarding:show", ToJSON(state).dump());
    });
  });
  return Ok();
}

int DesktopApp::Run() {
  toolkit_->Run([this] {
    for (auto& started : onStarted_) started();
  });
  // What Qev put on the clipboard outlives it where a clipboard manager takes it over.
  SystemClipboard::Store();
  return 0;
}

DesktopApp::~DesktopApp() {
  // The loop has ended, or never ran: the web view's processes end with us, however busy the
  // page is, and nothing may wait for the GTK thread any more. The members end after this, in
  // the reverse order of their start.
  window_.Close();
  gtk_.Close();
}

}  // namespace qev::desktop
