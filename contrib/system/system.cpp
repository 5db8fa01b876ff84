#include "contrib/system/system.h"

#include "contrib/common/catalogue.h"
#include "kernel/score.h"
#include "kernel/text.h"

namespace qev::contrib::system {

const std::string scriptRestart = "tell application \"System Events\" to restart";
const std::string scriptShutdown = "tell application \"System Events\" to shut down";
const std::string scriptLockScreen =
    "tell application \"System Events\" to keystroke \"q\" using {control down, command down}";
const std::string scriptLogOut = "tell application \"System Events\" to log out";
const std::string scriptEmptyTrash = "tell application \"Finder\" to empty trash";
const std::string scriptToggleDarkMode =
    "tell application \"System Events\" to tell appearance preferences to set dark mode to not "
    "dark mode";
const std::string scriptEjectAll =
    "tell application \"Finder\" to eject (every disk whose ejectable is true)";
const std::string scriptQuitAllApps =
    "tell application \"System Events\" to set procs to application processes whose background "
    "only is false\n"
    "repeat with p in procs\n"
    "\tset n to name of p\n"
    "\tif n is not \"Finder\" and n is not \"Qev\" then\n"
    "\t\ttry\n"
    "\t\t\ttell p to quit\n"
    "\t\tend try\n"
    "\tend if\n"
    "end repeat";

const std::vector<action>& catalogue() {
  static const std::vector<action> entries = {
      {"qev.system.sleep",
       "Sleep",
       "Put the Mac to sleep right now",
       "moon.zzz.fill",
       "indigo",
       {"sleep", "pmset", "rest"}},
      {"qev.system.lockScreen",
       "Lock Screen",
       "Lock immediately \u2014 same as \u2303\u2318Q",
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
       "Show / hide dot-files in Finder",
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
       "Restart the Mac (asks each app to quit first)",
       "arrow.triangle.2.circlepath",
       "orange",
       {"restart", "reboot"}},
      {"qev.system.shutdown",
       "Shut Down",
       "Shut the Mac down (asks each app to quit first)",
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
  return entries;
}

void Register(kernel::Launcher& launcher, std::shared_ptr<ports::Runner> runner) {
  launcher.AddProvider(std::make_shared<provider>());
  for (const auto& a : catalogue()) {
    launcher.AddCommand(std::make_shared<shellCmd>(a.cmd, a.title, runner, performFor(a.cmd)));
  }
}

Status runProgram(ports::Runner* runner, const std::string& name,
                  const std::vector<std::string>& args) {
  if (!runner) return Ok();
  return runner->Run(kernel::Context(), name, args, ports::RunOpts{}).second;
}

Status toggleHiddenFiles(ports::Runner* runner) {
  if (!runner) return Ok();
  auto [read, readStatus] = runner->Run(kernel::Context(), "/usr/bin/defaults",
                                        {"read", "com.apple.finder", "AppleShowAllFiles"}, {});
  const std::string current = kernel::TrimSpace(read.Stdout);
  const bool shown =
      readStatus && (current == "1" || current == "true" || current == "YES" || current == "yes");
  if (auto written = runProgram(
          runner, "/usr/bin/defaults",
          {"write", "com.apple.finder", "AppleShowAllFiles", "-bool", shown ? "false" : "true"});
      !written) {
    return written;
  }
  return runProgram(runner, "/usr/bin/killall", {"Finder"});
}

perform performFor(const std::string& cmd) {
  auto script = [](const std::string& text) {
    return [&text](ports::Runner* r) { return runProgram(r, "/usr/bin/osascript", {"-e", text}); };
  };
  if (cmd == "qev.system.sleep") {
    return [](ports::Runner* r) { return runProgram(r, "/usr/bin/pmset", {"sleepnow"}); };
  }
  if (cmd == "qev.system.restart") return script(scriptRestart);
  if (cmd == "qev.system.shutdown") return script(scriptShutdown);
  if (cmd == "qev.system.lockScreen") return script(scriptLockScreen);
  if (cmd == "qev.system.logOut") return script(scriptLogOut);
  if (cmd == "qev.system.emptyTrash") return script(scriptEmptyTrash);
  if (cmd == "qev.system.toggleDarkMode") return script(scriptToggleDarkMode);
  if (cmd == "qev.system.toggleHiddenFiles") return toggleHiddenFiles;
  if (cmd == "qev.system.ejectAll") return script(scriptEjectAll);
  if (cmd == "qev.system.quitAllApps") return script(scriptQuitAllApps);
  return nullptr;
}

std::vector<kernel::Result> provider::Search(const kernel::Context&, const kernel::Query& q) {
  return common::SearchCatalogue("qev.system", q, catalogue());
}

kernel::Result actionResult(std::string_view query, const action& a) {
  return common::CatalogueRow("qev.system", query, a);
}

Status shellCmd::Execute(kernel::Exec& e) {
  e.Hide();
  if (!run) return Ok();
  return run(runner.get());
}

}  // namespace qev::contrib::system
