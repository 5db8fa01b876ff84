#include "apps/desktop/linux/desktop/desktop_linux.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "apps/desktop/linux/desktop/file_search.h"
#include "apps/desktop/linux/desktop/gio_launch.h"
#include "apps/desktop/linux/glib_ptr.h"
#include "kernel/text.h"

namespace qev::desktop {

namespace {

using Args = std::vector<std::string>;

const std::string colorSchemeSchema = "org.gnome.desktop.interface";
// The file chooser's show-hidden setting: GTK 4's first, then GTK 3's.
const std::vector<std::string> showHiddenSchemas = {"org.gtk.gtk4.Settings.FileChooser",
                                                    "org.gtk.Settings.FileChooser"};
const std::string settingsProgram = "gnome-control-center";

// The GNOME settings panel that shows each page.
std::string panelName(ports::SettingsPanel panel) {
  switch (panel) {
    case ports::SettingsPanel::WiFi:
      return "wifi";
    // Calendars and address books come from the accounts the desktop holds: the data server's
    // own request for access opens the same panel, so one Enter shows one page.
    case ports::SettingsPanel::PrivacyCalendars:
    case ports::SettingsPanel::PrivacyContacts:
      return "online-accounts";
  }
  return "";
}

// The content types whose default application stands for each kind, in order of preference.
std::vector<std::string> contentTypes(ports::AppKind kind) {
  switch (kind) {
    case ports::AppKind::Calendar:
    case ports::AppKind::Tasks:
      return {"text/calendar"};
    case ports::AppKind::Contacts:
      return {"text/vcard", "text/x-vcard"};
  }
  return {};
}

// The mounts "gio mount -li" lists as ejectable, each once.
std::vector<std::string> ejectable(std::string_view text) {
  std::vector<std::string> targets;
  std::set<std::string> seen;
  std::string uri;
  std::size_t depth = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t indent = line.find_first_not_of(' ');
    if (indent == std::string_view::npos) continue;
    const std::string_view body = line.substr(indent);
    if (!uri.empty() && indent <= depth) uri.clear();
    if (body.starts_with("Mount(")) {
      if (const auto arrow = body.find(" -> "); arrow != std::string_view::npos) {
        uri = kernel::TrimSpace(body.substr(arrow + 4));
        depth = indent;
      }
    } else if (!uri.empty() && kernel::TrimSpace(body) == "can_eject=1") {
      if (seen.insert(uri).second) targets.push_back(uri);
      uri.clear();
    }
  }
  return targets;
}

}  // namespace

ports::RunReply LinuxDesktop::run(const Args& argv) {
  if (!s_.runner) return {ports::RunResult{}, Fail("exec " + argv[0] + ": no runner")};
  return s_.runner->Run(kernel::Context(), argv[0], Args(argv.begin() + 1, argv.end()),
                        ports::RunOpts{});
}

Status LinuxDesktop::Sleep() {
  return run({"systemctl", "suspend"}).second;
}

Status LinuxDesktop::LockScreen() {
  return run({"loginctl", "lock-session"}).second;
}

Status LinuxDesktop::LogOut() {
  // An empty id names the caller's own session.
  const auto session = s_.env ? s_.env("XDG_SESSION_ID") : std::nullopt;
  return endSession(SessionEnd::LogOut, {"loginctl", "terminate-session", session.value_or("")});
}

Status LinuxDesktop::Restart() {
  return endSession(SessionEnd::Restart, {"systemctl", "reboot"});
}

Status LinuxDesktop::ShutDown() {
  return endSession(SessionEnd::ShutDown, {"systemctl", "poweroff"});
}

Status LinuxDesktop::endSession(SessionEnd what, const Args& last) {
  if (s_.askSessionManager) {
    if (auto asked = s_.askSessionManager(what)) return *asked;
  }
  if (auto quit = quitOthers(what); !quit) return quit;
  return run(last).second;
}

Status LinuxDesktop::quitOthers(SessionEnd what) {
  if (!s_.closeOtherWindows || !s_.otherWindows || !s_.clock) {
    return Fail(fmt::format("{}: no way to ask the other applications to quit", Name(what)));
  }
  if (auto asked = s_.closeOtherWindows(); !asked) {
    return Fail(fmt::format("{}: {}", Name(what), asked.error().message));
  }
  const auto deadline = s_.clock->Now() + s_.quitLimit;
  for (;;) {
    auto open = s_.otherWindows();
    if (!open) return Fail(fmt::format("{}: {}", Name(what), open.error().message));
    if (open->empty()) return Ok();
    const auto now = s_.clock->Now();
    if (now >= deadline) {
      std::vector<std::string> names;
      for (const auto& app : *open) {
        std::string name = shownName(app);
        if (std::find(names.begin(), names.end(), name) == names.end()) {
          names.push_back(std::move(name));
        }
      }
      // "Files did not quit", "Files and Text Editor did not quit", "A, B and C did not quit".
      std::string who = names.back();
      if (names.size() > 1) {
        who = fmt::format("{} and {}", fmt::join(names.begin(), names.end() - 1, ", "), who);
      }
      return Fail(who + " did not quit");
    }
    const ports::Duration left = deadline - now;
    s_.clock->After(std::min<ports::Duration>(s_.quitPoll, left))->Recv();
  }
}

std::string LinuxDesktop::shownName(const std::string& app) {
  if (s_.appName) {
    for (const auto& id : {app, kernel::Lower(app)}) {
      if (std::string name = s_.appName(id); !name.empty()) return name;
    }
  }
  return app;
}

Status LinuxDesktop::EmptyTrash() {
  return run({"gio", "trash", "--empty"}).second;
}

Status LinuxDesktop::EjectAll() {
  auto listed = run({"gio", "mount", "-li"});
  if (!listed.second) return listed.second;
  Status result = Ok();
  for (const auto& t : ejectable(listed.first.Stdout)) {
    auto ejected = run({"gio", "mount", "-e", t}).second;
    if (!ejected && result) result = std::move(ejected);
  }
  return result;
}

Status LinuxDesktop::ToggleDarkMode() {
  auto read = run({"gsettings", "get", colorSchemeSchema, "color-scheme"});
  if (!read.second) return read.second;
  const bool dark = kernel::TrimSpace(read.first.Stdout) == "'prefer-dark'";
  return run({"gsettings", "set", colorSchemeSchema, "color-scheme",
              dark ? "default" : "prefer-dark"})
      .second;
}

Status LinuxDesktop::ToggleHiddenFiles() {
  bool shown = false;
  for (const auto& schema : showHiddenSchemas) {
    auto read = run({"gsettings", "get", schema, "show-hidden"});
    if (!read.second) continue;
    shown = kernel::TrimSpace(read.first.Stdout) == "true";
    break;
  }
  Status written = Fail("hidden files: no file chooser setting");
  for (const auto& schema : showHiddenSchemas) {
    written = run({"gsettings", "set", schema, "show-hidden", shown ? "false" : "true"}).second;
    if (written) break;
  }
  return written;
}

Status LinuxDesktop::QuitAllApps() {
  if (!s_.closeOtherWindows) return Fail("quit all apps: no window manager");
  return s_.closeOtherWindows();
}

Status LinuxDesktop::OpenPath(const std::string& path) {
  // Only an absolute path names one file whatever the current folder is.
  if (!path.starts_with('/')) return Fail(fmt::format("open {}: not an absolute path", path));
  if (!s_.openPath) return Fail(fmt::format("open {}: nothing opens files", path));
  return s_.openPath(path);
}

Status LinuxDesktop::OpenLink(const std::string& link) {
  if (!s_.openLink) return Fail(fmt::format("open {}: nothing opens links", link));
  return s_.openLink(link);
}

Status LinuxDesktop::OpenDefaultApp(ports::AppKind kind) {
  const auto types = contentTypes(kind);
  if (s_.defaultApp && s_.launchApp) {
    for (const auto& t : types) {
      if (std::string id = s_.defaultApp(t); !id.empty()) return s_.launchApp(id);
    }
  }
  return Fail(fmt::format("open the {} application: none is set for {}", ports::Name(kind),
                          fmt::join(types, " or ")));
}

std::string LinuxDesktop::AppName(ports::AppKind kind) {
  if (s_.defaultApp && s_.appName) {
    for (const auto& t : contentTypes(kind)) {
      const std::string id = s_.defaultApp(t);
      if (id.empty()) continue;
      if (std::string name = s_.appName(id); !name.empty()) return name;
    }
  }
  return Desktop::AppName(kind);
}

Status LinuxDesktop::OpenSettings(ports::SettingsPanel panel) {
  if (!s_.has || !s_.has(settingsProgram) || !s_.launchCommand) {
    return Fail(fmt::format("settings: no settings application for {}", ports::Name(panel)));
  }
  return s_.launchCommand({settingsProgram, panelName(panel)});
}

Expected<std::vector<std::string>> LinuxDesktop::FindFiles(const kernel::Context& ctx,
                                                           const std::string& text,
                                                           const std::string& folder, int limit) {
  return desktop::FindFiles(ctx, s_.sessions.get(), s_.runner.get(), text, folder, limit);
}

Expected<ports::WiFiState> LinuxDesktop::WiFi() {
  if (!s_.radio) return Fail("wi-fi: NetworkManager is not installed");
  return s_.radio->Status();
}

Status LinuxDesktop::ToggleWiFi() {
  if (!s_.radio) return Fail("wi-fi: NetworkManager is not installed");
  return s_.radio->Toggle();
}

DesktopServices SystemDesktopServices(
    std::shared_ptr<ports::Runner> runner, std::shared_ptr<ports::Sessions> sessions,
    std::shared_ptr<ports::Clock> clock, std::function<Status()> closeOtherWindows,
    std::function<Expected<std::vector<std::string>>()> otherWindows) {
  DesktopServices s;
  s.radio = NewNMRadio(runner, clock);
  s.clock = std::move(clock);
  s.runner = std::move(runner);
  s.sessions = std::move(sessions);
  s.env = [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
  s.has = [](const std::string& program) {
    return GText(g_find_program_in_path(program.c_str())) != nullptr;
  };
  s.defaultApp = [](const std::string& type) {
    std::string id;
    if (Ref<GAppInfo> app{g_app_info_get_default_for_type(type.c_str(), FALSE)}) {
      if (const char* s = g_app_info_get_id(app.get())) id = s;
    }
    if (id.ends_with(".desktop")) id.resize(id.size() - 8);
    return id;
  };
  s.appName = [](const std::string& id) {
    std::string name;
    if (Ref<GDesktopAppInfo> app{g_desktop_app_info_new((id + ".desktop").c_str())}) {
      if (const char* n = g_app_info_get_name(G_APP_INFO(app.get()))) name = n;
    }
    return name;
  };
  s.openPath = GioOpenPath;
  s.openLink = GioOpenLink;
  s.launchApp = GioLaunchApp;
  s.launchCommand = GioLaunchCommand;
  s.closeOtherWindows = std::move(closeOtherWindows);
  s.otherWindows = std::move(otherWindows);
  s.askSessionManager = [](SessionEnd what) { return AskSessionManager(what); };
  return s;
}

}  // namespace qev::desktop
