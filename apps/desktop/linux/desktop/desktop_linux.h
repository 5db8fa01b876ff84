#pragma once

// The desktop's actions on Linux: the session manager (or, without one, the window manager,
// then systemd and logind) to log out, restart and shut down, systemd and logind for sleep and
// the lock, GIO for the trash, removable disks, default applications and opening, gsettings for
// the colour scheme and the file chooser's hidden files, the window manager for closing other
// windows, GNOME's settings for its panels, NetworkManager for the radio and fdfind for names.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/linux/desktop/session_manager.h"
#include "apps/desktop/linux/network/nm_radio.h"
#include "ports/desktop.h"
#include "ports/host.h"

namespace qev::desktop {

// What the desktop needs of the machine; tests give fixed answers.
struct DesktopServices {
  // Programs run to completion (systemctl, loginctl, gio, gsettings), and the file search
  // where no session starts.
  std::shared_ptr<ports::Runner> runner;
  // The file search, read as it streams.
  std::shared_ptr<ports::Sessions> sessions;
  // An environment variable of this program.
  std::function<std::optional<std::string>(const std::string&)> env;
  // Whether a program is found on PATH.
  std::function<bool(const std::string&)> has;
  // The desktop-file id (without ".desktop") of the default application for a content type;
  // empty when there is none.
  std::function<std::string(const std::string&)> defaultApp;
  // The name users see of the application of a desktop-file id; empty when unknown.
  std::function<std::string(const std::string&)> appName;
  // Each starts something and returns without waiting for it: the file at an absolute path, a
  // link, the application of a desktop-file id, a program with its arguments.
  std::function<Status(const std::string&)> openPath;
  std::function<Status(const std::string&)> openLink;
  std::function<Status(const std::string&)> launchApp;
  std::function<Status(const std::vector<std::string>&)> launchCommand;
  // Asks every other application's windows to close.
  std::function<Status()> closeOtherWindows;
  // The applications whose windows closeOtherWindows asks to close that are still open, one
  // name each as the window manager knows it (its window class).
  std::function<Expected<std::vector<std::string>>()> otherWindows;
  // Asks the desktop's session manager to end the session, which asks each application to save
  // its work and quit first; none when there is no session manager. Returns within a bound.
  std::function<std::optional<Status>(SessionEnd)> askSessionManager;
  // The clock the other applications' quitting is timed on, how long they are given, and how
  // often their windows are looked for meanwhile.
  std::shared_ptr<ports::Clock> clock;
  std::chrono::milliseconds quitLimit = std::chrono::seconds(10);
  std::chrono::milliseconds quitPoll = std::chrono::milliseconds(250);
  // The Wi-Fi radio; none without NetworkManager.
  std::shared_ptr<NMRadio> radio;
};

// The real services: the runner and sessions given, the process environment, PATH, GIO's
// defaults and starts, the session manager on the session bus, NetworkManager's radio when
// nmcli is installed (its calls cut off on the clock given, which also times the applications'
// quitting), the other windows as given.
DesktopServices SystemDesktopServices(
    std::shared_ptr<ports::Runner> runner, std::shared_ptr<ports::Sessions> sessions,
    std::shared_ptr<ports::Clock> clock, std::function<Status()> closeOtherWindows,
    std::function<Expected<std::vector<std::string>>()> otherWindows);

class LinuxDesktop final : public ports::Desktop {
 public:
  explicit LinuxDesktop(DesktopServices services) : s_(std::move(services)) {}

  Status Sleep() override;
  Status LockScreen() override;
  // Each of these three asks the session manager when there is one; it asks every application
  // to save its work and quit, and may ask the user to confirm. Without one, every other
  // application's windows are asked to close and given quitLimit to go; only then does logind
  // or systemd end the session. A window still open then stops the action, with an error that
  // names its application. Blocks for as long as that takes: never call them on the GTK thread.
  Status LogOut() override;
  Status Restart() override;
  Status ShutDown() override;
  Status EmptyTrash() override;
  // Asks GIO for every mount that can be ejected and ejects each; the first failure is
  // returned once all were tried.
  Status EjectAll() override;
  // Reads the colour scheme first and writes its opposite; an unreadable one is left alone.
  Status ToggleDarkMode() override;
  // The file chooser's show-hidden setting of the first GTK that has one: read, then written
  // flipped. An unreadable setting counts as hiding. File managers follow it as it changes.
  Status ToggleHiddenFiles() override;
  Status QuitAllApps() override;
  Status OpenPath(const std::string& path) override;
  Status OpenLink(const std::string& link) override;
  // The default application for the kind's content types (calendars and tasks: iCalendar,
  // contacts: vCard).
  Status OpenDefaultApp(ports::AppKind kind) override;
  // The Name of the default application for the kind's content types.
  std::string AppName(ports::AppKind kind) override;
  // A panel of GNOME's settings; an error where that is not installed.
  Status OpenSettings(ports::SettingsPanel panel) override;
  Expected<std::vector<std::string>> FindFiles(const kernel::Context& ctx, const std::string& text,
                                               const std::string& folder, int limit) override;
  Expected<ports::WiFiState> WiFi() override;
  Status ToggleWiFi() override;

 private:
  // Runs one argument vector to completion with a context that is never cancelled.
  ports::RunReply run(const std::vector<std::string>& argv);
  // Ends the session as the session manager does, or else by closing the other applications
  // and then running last.
  Status endSession(SessionEnd what, const std::vector<std::string>& last);
  // Asks the other applications' windows to close and waits until they have, at most
  // quitLimit.
  Status quitOthers(SessionEnd what);
  // The name users see of an application named by otherWindows.
  std::string shownName(const std::string& app);

  DesktopServices s_;
};

}  // namespace qev::desktop
