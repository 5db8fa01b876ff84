#include "contrib/system/system.h"

#include "contrib/common/catalogue.h"
#include "kernel/score.h"

namespace qev::contrib::system {

std::vector<action> catalogue(const ports::Words& words) {
  const std::string lock = words.LockKeys.empty()
                               ? "Lock the screen now"
                               : "Lock the screen now \u2014 same as " + words.LockKeys;
  return {
      {"qev.system.sleep",
       "Sleep",
       "Put " + words.Computer + " to sleep now",
       "moon.zzz.fill",
       "indigo",
       {"sleep", "pmset", "rest"}},
      {"qev.system.lockScreen",
       "Lock Screen",
       lock,
       "lock.fill",
       "red",
       {"lock", "screen", "secure"}},
      {"qev.system.toggleDarkMode",
       "Toggle Dark Mode",
       "Flip the system appearance between Light and Dark",
       "circle.lefthalf.filled",
       "purple",
       {"dark", "light", "mode", "appearance", "theme"}},
      {"qev.system.emptyTrash",
       "Empty Trash",
       "Permanently delete every item in the Trash",
       "trash.fill",
       "gray",
       {"trash", "empty", "clean", "delete"}},
      {"qev.system.toggleHiddenFiles",
       "Toggle Hidden Files",
       "Show / hide hidden files in " + words.FileManager,
       "eye.fill",
       "cyan",
       {"hidden", "dotfiles", "finder", "show", "hide"}},
      {"qev.system.ejectAll",
       "Eject All Disks",
       "Unmount every removable / external volume",
       "eject.fill",
       "teal",
       {"eject", "disk", "drive", "usb", "volume", "unmount"}},
      {"qev.system.quitAllApps",
       "Quit All Apps",
       "Politely terminate every other running app",
       "xmark.app.fill",
       "red",
       {"quit", "all", "apps", "close", "terminate"}},
      {"qev.system.restart",
       "Restart",
       "Restart " + words.Computer + " (asks each app to quit first)",
       "arrow.triangle.2.circlepath",
       "orange",
       {"restart", "reboot"}},
      {"qev.system.shutdown",
       "Shut Down",
       "Shut " + words.Computer + " down (asks each app to quit first)",
       "power",
       "red",
       {"shutdown", "shut", "down", "off", "power"}},
      {"qev.system.logOut",
       "Log Out",
       "End the current session",
       "rectangle.portrait.and.arrow.right",
       "yellow",
       {"logout", "log", "out", "signout"}},
  };
}

namespace {

// Hides the panel, then asks the desktop for the action and passes on its error.
kernel::CommandFunc hideThen(std::shared_ptr<ports::Desktop> desktop, perform run) {
  return [desktop = std::move(desktop), run = std::move(run)](kernel::Exec& e) {
    e.Hide();
    return run ? run(desktop.get()) : Ok();
  };
}

// Ending the session first asks each application to quit: the panel hides once that is done,
// and when one will not quit (or the desktop cannot ask) it stays up and says why in a toast.
kernel::CommandFunc endSession(std::shared_ptr<ports::Desktop> desktop, perform run) {
  return [desktop = std::move(desktop), run = std::move(run)](kernel::Exec& e) -> Status {
    Status st = run ? run(desktop.get()) : Ok();
    if (!st) {
      e.ErrorToast(st.error().message);
      return st;
    }
    e.Hide();
    return Ok();
  };
}

bool endsSession(const std::string& cmd) {
  return cmd == "qev.system.restart" || cmd == "qev.system.shutdown" || cmd == "qev.system.logOut";
}

}  // namespace

void Register(kernel::Launcher& launcher, std::shared_ptr<ports::Desktop> desktop) {
  auto entries = catalogue(desktop ? desktop->Names() : ports::Words{});
  for (const auto& a : entries) {
    launcher.AddCommand(kernel::NewCommand({.ID = a.cmd, .Title = a.title, .UserActionable = true},
                                           endsSession(a.cmd)
                                               ? endSession(desktop, performFor(a.cmd))
                                               : hideThen(desktop, performFor(a.cmd))));
  }
  launcher.AddProvider(std::make_shared<provider>(std::move(entries)));
}

perform performFor(const std::string& cmd) {
  using Action = Status (ports::Desktop::*)();
  static const std::vector<std::pair<std::string, Action>> actions = {
      {"qev.system.sleep", &ports::Desktop::Sleep},
      {"qev.system.restart", &ports::Desktop::Restart},
      {"qev.system.shutdown", &ports::Desktop::ShutDown},
      {"qev.system.lockScreen", &ports::Desktop::LockScreen},
      {"qev.system.logOut", &ports::Desktop::LogOut},
      {"qev.system.emptyTrash", &ports::Desktop::EmptyTrash},
      {"qev.system.toggleDarkMode", &ports::Desktop::ToggleDarkMode},
      {"qev.system.toggleHiddenFiles", &ports::Desktop::ToggleHiddenFiles},
      {"qev.system.ejectAll", &ports::Desktop::EjectAll},
      {"qev.system.quitAllApps", &ports::Desktop::QuitAllApps},
  };
  for (const auto& [id, action] : actions) {
    if (id == cmd) {
      return [action](ports::Desktop* d) { return d ? (d->*action)() : Ok(); };
    }
  }
  return nullptr;
}

std::vector<kernel::Result> provider::Search(const kernel::Context&, const kernel::Query& q) {
  return common::SearchCatalogue("qev.system", q, entries_);
}

kernel::Result actionResult(std::string_view query, const action& a) {
  return common::CatalogueRow("qev.system", query, a);
}

}  // namespace qev::contrib::system
