#pragma once

// The desktop program. Its pieces are members declared in the order they start, each after what
// it uses, so that the destructor ends them in reverse: whatever reaches the launcher stops
// before the launcher, the launcher before the services and the window it calls.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "apps/desktop/automation.h"
#include "apps/desktop/bridge.h"
#include "apps/desktop/cli/instance.h"
#include "apps/desktop/linux/after_quiet.h"
#include "apps/desktop/linux/apps/catalog_watch.h"
#include "apps/desktop/linux/apps/xdg_catalog.h"
#include "apps/desktop/linux/ui_thread/gtk_thread.h"
#include "apps/desktop/linux/wayland/global_shortcuts.h"
#include "apps/desktop/linux/x11/hotkey.h"
#include "apps/desktop/ui/panel.h"
#include "apps/desktop/ui/shell.h"
#include "apps/desktop/ui/toolkit.h"
#include "apps/desktop/ui/view_sink.h"
#include "apps/desktop/updates/manager.h"
#include "kernel/launcher.h"
#include "ports/host.h"

namespace qev::desktop {

class DesktopApp {
 public:
  // Builds the program, up to its launcher started. None, with the exit status, when it need
  // not or cannot run: a Qev already running took the request (0); the instance socket, the
  // display or the launcher's start failed (1, said on standard error or in the log).
  static std::expected<std::unique_ptr<DesktopApp>, int> Start(int& argc, char**& argv);
  ~DesktopApp();
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  // Runs until the process is asked to stop; the exit status.
  int Run();

 private:
  DesktopApp(std::unique_ptr<Toolkit> toolkit, std::unique_ptr<InstanceServer> instance);
  // The launcher's warm-ups, then what needs a started launcher.
  Status start();
  ShellOptions shellOptions();
  void emitView();

  // GTK on the display, opened by Start; the thread running this is the GTK thread.
  std::unique_ptr<Toolkit> toolkit_;
  GtkThread gtk_;
  const bool automation_;  // the automation server, for an outside driver (QEV_E2E)
  std::vector<std::function<void()>> onStarted_;  // run once the loop has started
  // The page's bound methods; the launcher and the services join them below.
  Bridge bridge_;
  // The "panel" window, hidden, its web view fully transparent.
  Shell window_;
  // The host services: the desktop's own; the remaining in-memory ones stay.
  ports::Host host_;
  // The panel on the window, and its remembered position.
  std::shared_ptr<Panel> panel_;
  // The view sink, emitting every View to the page. Each View ends a piece of work whose
  // garbage the allocator gives back once the program is quiet again (see idleTrim_).
  AfterQuiet idleTrim_;
  std::shared_ptr<EventSink> sink_;
  // The hot-key, made in the constructor, bound by start(). Before the launcher, whose settings
  // read and change it; its callbacks only post to the GTK thread.
  std::unique_ptr<PanelHotkey> hotkey_;
  // The launcher with the installed-application catalog and the providers.
  std::shared_ptr<XDGCatalog> catalog_;
  std::unique_ptr<kernel::Launcher> launcher_;
  // The update manager; without one the bridge's update methods do nothing.
  updates::App updatesApp_;
  std::shared_ptr<updates::Manager> updates_;

  // From here on, what takes a started launcher (start).
  // The catalog follows applications installed and removed while the program runs.
  std::optional<CatalogWatch> catalogWatch_;
  // Page calls leave the GTK thread here: the launcher's queue may be full, and the loop may be
  // waiting for the GTK thread at that very moment.
  CallQueue calls_;
  std::unique_ptr<AutomationServer> server_;
  // One program per user: the socket taken by Start, answering later `qev` runs from start()
  // on; none when the runtime folder is unknown.
  std::unique_ptr<InstanceServer> instance_;
  // The hot-key through the desktop portal, in a Wayland session; first to go, as it posts to
  // the queue above.
  std::unique_ptr<PortalHotkey> portalHotkey_;
};

}  // namespace qev::desktop
