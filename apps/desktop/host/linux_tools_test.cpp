#include "apps/desktop/host/linux_tools.h"

#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/desktop/linux/network/nm_radio.h"
#include "contrib/system/system.h"

namespace qev::desktop {
namespace {

using Args = std::vector<std::string>;
namespace sys = contrib::system;

// Records every line it is asked to run and answers from a script; unscripted lines succeed
// with no output.
class Recorder final : public ports::Runner {
 public:
  std::optional<std::string> Env(const std::string&) override { return std::nullopt; }
  std::string OS() override { return "linux"; }
  ports::RunReply Run(const kernel::Context&, const std::string& name, const Args& args,
                      const ports::RunOpts&) override {
    Args line{name};
    line.insert(line.end(), args.begin(), args.end());
    calls.push_back(line);
    if (auto it = script.find(line); it != script.end()) return it->second;
    return {ports::RunResult{}, Ok()};
  }
  void answer(const Args& line, std::string out, bool ok = true) {
    script[line] = {ports::RunResult{.Code = ok ? 0 : 1, .Stdout = std::move(out)},
                    ok ? Ok() : Fail("exit status 1")};
  }
  std::vector<Args> calls;
  std::map<Args, ports::RunReply> script;
};

ToolEnv fixedTools(bool settingsApp = true) {
  ToolEnv t;
  t.env = [](const std::string& n) -> std::optional<std::string> {
    if (n == "XDG_SESSION_ID") return "7";
    return std::nullopt;
  };
  t.has = [settingsApp](const std::string& p) {
    return settingsApp && p == "gnome-control-center";
  };
  t.defaultApp = [](const std::string& type) -> std::string {
    if (type == "text/calendar") return "org.gnome.Evolution";
    if (type == "text/x-vcard") return "org.gnome.Contacts";
    return "";
  };
  return t;
}

TEST(LinuxTools, EachKnownLineMapsToItsArgumentVector) {
  const ToolEnv tools = fixedTools();
  struct Case {
    std::string name;
    Args args, want;
  };
  const std::vector<Case> cases = {
      {"/usr/bin/mdfind",
       {"-0", "-onlyin", "/home/u", "-name", "report"},
       {"fdfind", "--ignore-case", "--fixed-strings", "--absolute-path", "--color", "never",
        "--print0", "--", "report", "/home/u"}},
      // A text that looks like an option stays the pattern.
      {"/usr/bin/mdfind",
       {"-0", "-onlyin", "/home/u", "-name", "--exec=rm"},
       {"fdfind", "--ignore-case", "--fixed-strings", "--absolute-path", "--color", "never",
        "--print0", "--", "--exec=rm", "/home/u"}},
      {"/usr/bin/pmset", {"sleepnow"}, {"systemctl", "suspend"}},
      {"/usr/bin/osascript", {"-e", sys::scriptRestart}, {"systemctl", "reboot"}},
      {"/usr/bin/osascript", {"-e", sys::scriptShutdown}, {"systemctl", "poweroff"}},
      {"/usr/bin/osascript", {"-e", sys::scriptLockScreen}, {"loginctl", "lock-session"}},
      {"/usr/bin/osascript", {"-e", sys::scriptLogOut}, {"loginctl", "terminate-session", "7"}},
      {"/usr/bin/osascript", {"-e", sys::scriptEmptyTrash}, {"gio", "trash", "--empty"}},
      {"open",
       {"x-apple.systempreferences:com.apple.wifi-settings-extension"},
       {"gnome-control-center", "wifi"}},
      {"open",
       {"x-apple.systempreferences:com.apple.preference.security?Privacy_Calendars"},
       {"gnome-control-center", "privacy"}},
      {"open",
       {"x-apple.systempreferences:com.apple.preference.security?Privacy_Contacts"},
       {"gnome-control-center", "privacy"}},
      {"open", {"-b", "com.apple.iCal"}, {"open", "-b", "org.gnome.Evolution"}},
      {"open", {"-b", "com.apple.reminders"}, {"open", "-b", "org.gnome.Evolution"}},
      {"open", {"-b", "com.apple.AddressBook"}, {"open", "-b", "org.gnome.Contacts"}},
  };
  for (const auto& c : cases) {
    auto t = Translate(tools, c.name, c.args);
    ASSERT_TRUE(t) << c.name << " " << c.args.back();
    EXPECT_EQ(t->argv, c.want) << c.name << " " << c.args.back();
  }

  ToolEnv noSession = tools;
  noSession.env = [](const std::string&) { return std::optional<std::string>(); };
  auto logOut = Translate(noSession, "/usr/bin/osascript", {"-e", sys::scriptLogOut});
  ASSERT_TRUE(logOut);
  EXPECT_EQ(logOut->argv, (Args{"loginctl", "terminate-session", ""}));
}

TEST(LinuxTools, UnknownLinesAndMissingCounterpartsRunAsTheyAre) {
  const ToolEnv bare = fixedTools(false);
  const std::vector<std::pair<std::string, Args>> lines = {
      {"/usr/bin/mdfind", {"-0", "-onlyin", "/home/u", "-name"}},
      {"/usr/bin/mdfind", {"-0", "-name", "x", "-onlyin", "/home/u"}},
      // Names one per line would let a newline in a name split it in two.
      {"/usr/bin/mdfind", {"-onlyin", "/home/u", "-name", "x"}},
      {"/usr/bin/osascript", {"-e", "tell application \"Mail\" to quit"}},
      {"/usr/bin/defaults", {"write", "com.apple.finder", "AppleShowAllFiles", "-bool", "maybe"}},
      {"/usr/bin/killall", {"Dock"}},
      {"open", {"/home/u/a.pdf"}},
      {"open", {"calshow://"}},
      {"open", {"-b", "com.apple.Safari"}},
      // Without a settings application the links fail as before.
      {"open", {"x-apple.systempreferences:com.apple.wifi-settings-extension"}},
      {"sh", {"-c", "true"}},
  };
  for (const auto& [name, args] : lines) EXPECT_FALSE(Translate(bare, name, args)) << name;

  ToolEnv noDefaults = fixedTools();
  noDefaults.defaultApp = [](const std::string&) { return std::string(); };
  EXPECT_FALSE(Translate(noDefaults, "open", {"-b", "com.apple.iCal"}));
}

TEST(LinuxTools, RunnerRunsTheCounterpartOrTheLineItself) {
  auto rec = std::make_shared<Recorder>();
  ToolRunner runner(rec, fixedTools());
  rec->answer({"systemctl", "suspend"}, "", false);
  auto [_, st] = runner.Run(kernel::Context(), "/usr/bin/pmset", {"sleepnow"}, {});
  EXPECT_FALSE(st);  // the counterpart's failure is the command's
  runner.Run(kernel::Context(), "open", {"/tmp/a b.pdf"}, {});
  EXPECT_EQ(rec->calls, (std::vector<Args>{{"systemctl", "suspend"}, {"open", "/tmp/a b.pdf"}}));
}

TEST(LinuxTools, DarkModeReadsTheSchemeThenWritesItsOpposite) {
  const std::string script = sys::scriptToggleDarkMode;
  const Args get{"gsettings", "get", "org.gnome.desktop.interface", "color-scheme"};
  struct Case {
    std::string current;
    bool readable;
    std::vector<Args> want;
  };
  const std::vector<Case> cases = {
      {"'prefer-dark'\n",
       true,
       {get, {"gsettings", "set", "org.gnome.desktop.interface", "color-scheme", "default"}}},
      {"'default'\n",
       true,
       {get, {"gsettings", "set", "org.gnome.desktop.interface", "color-scheme", "prefer-dark"}}},
      {"'prefer-light'\n",
       true,
       {get, {"gsettings", "set", "org.gnome.desktop.interface", "color-scheme", "prefer-dark"}}},
      // An unreadable setting is not overwritten blind.
      {"", false, {get}},
  };
  for (const auto& c : cases) {
    auto rec = std::make_shared<Recorder>();
    rec->answer(get, c.current, c.readable);
    ToolRunner runner(rec, fixedTools());
    auto st = runner.Run(kernel::Context(), "/usr/bin/osascript", {"-e", script}, {}).second;
    EXPECT_EQ(static_cast<bool>(st), c.readable) << c.current;
    EXPECT_EQ(rec->calls, c.want) << c.current;
  }
}

TEST(LinuxTools, HiddenFilesReadFlipWriteThroughTheFileManagerSetting) {
  const Args get4{"gsettings", "get", "org.gtk.gtk4.Settings.FileChooser", "show-hidden"};
  const Args get3{"gsettings", "get", "org.gtk.Settings.FileChooser", "show-hidden"};
  for (const bool gtk4 : {true, false}) {
    for (const bool shown : {true, false}) {
      auto rec = std::make_shared<Recorder>();
      auto runner = std::make_shared<ToolRunner>(rec, fixedTools());
      const std::string schema =
          gtk4 ? "org.gtk.gtk4.Settings.FileChooser" : "org.gtk.Settings.FileChooser";
      if (!gtk4) {
        rec->answer(get4, "", false);
        rec->answer({"gsettings", "set", "org.gtk.gtk4.Settings.FileChooser", "show-hidden",
                     shown ? "false" : "true"},
                    "", false);
      }
      rec->answer({"gsettings", "get", schema, "show-hidden"}, shown ? "true\n" : "false\n");
      ASSERT_TRUE(sys::toggleHiddenFiles(runner.get()));

      const Args set{"gsettings", "set", schema, "show-hidden", shown ? "false" : "true"};
      std::vector<Args> want;
      if (gtk4) {
        want = {get4, set};
      } else {
        want = {
            get4, get3, {set[0], set[1], "org.gtk.gtk4.Settings.FileChooser", set[3], set[4]}, set};
      }
      EXPECT_EQ(rec->calls, want) << gtk4 << shown;
    }
  }
}

TEST(LinuxTools, EjectAllEjectsEachEjectableMountOnce) {
  auto rec = std::make_shared<Recorder>();
  rec->answer({"gio", "mount", "-li"},
              "Drive(0): USB Disk\n"
              "  Type: GProxyDrive (GProxyVolumeMonitorUDisks2)\n"
              "  can_eject=1\n"
              "  Volume(0): STICK\n"
              "    Type: GProxyVolume (GProxyVolumeMonitorUDisks2)\n"
              "    Mount(0): STICK -> file:///media/u/STICK\n"
              "      Type: GProxyMount (GProxyVolumeMonitorUDisks2)\n"
              "      can_unmount=1\n"
              "      can_eject=1\n"
              "Drive(1): Internal\n"
              "  Volume(0): home\n"
              "    Mount(0): home -> file:///home\n"
              "      can_unmount=0\n"
              "      can_eject=0\n"
              "Mount(0): STICK -> file:///media/u/STICK\n"
              "  can_eject=1\n"
              "Mount(1): share -> smb://server/share/\n"
              "  can_unmount=1\n"
              "Volume(1): CD\n"
              "  can_eject=1\n"
              "Mount(2): CD -> file:///media/u/CD\n"
              "  can_eject=1\n");
  rec->answer({"gio", "mount", "-e", "file:///media/u/STICK"}, "", false);
  ToolRunner runner(rec, fixedTools());
  auto st = runner.Run(kernel::Context(), "/usr/bin/osascript", {"-e", sys::scriptEjectAll}, {});
  EXPECT_FALSE(st.second);  // the first failure is reported, the others still ejected
  EXPECT_EQ(rec->calls, (std::vector<Args>{{"gio", "mount", "-li"},
                                           {"gio", "mount", "-e", "file:///media/u/STICK"},
                                           {"gio", "mount", "-e", "file:///media/u/CD"}}));
}

TEST(LinuxTools, QuitAllAppsAsksTheWindowsToClose) {
  int asked = 0;
  ToolEnv tools = fixedTools();
  tools.closeOtherWindows = [&] {
    ++asked;
    return Ok();
  };
  auto rec = std::make_shared<Recorder>();
  ToolRunner runner(rec, tools);
  EXPECT_TRUE(
      runner.Run(kernel::Context(), "/usr/bin/osascript", {"-e", sys::scriptQuitAllApps}, {})
          .second);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(rec->calls.empty());

  ToolRunner without(rec, fixedTools());
  EXPECT_FALSE(
      without.Run(kernel::Context(), "/usr/bin/osascript", {"-e", sys::scriptQuitAllApps}, {})
          .second);
}

TEST(NMRadio, ReadsTheRadioAndTheActiveNetwork) {
  const Args radio{"nmcli", "-t", "-f", "WIFI", "radio"};
  const Args list{"nmcli", "-t", "-f", "ACTIVE,SSID", "device", "wifi", "list", "--rescan", "no"};
  struct Case {
    std::string radio;
    bool radioOk;
    std::string list;
    contrib::network::Status want;
  };
  const std::vector<Case> cases = {
      {"enabled\n", true, "no:Cafe\nyes:Home\\:5G\nno:\n", {.Powered = true, .SSID = "Home:5G"}},
      {"enabled\n", true, "no:Cafe\n", {.Powered = true, .SSID = ""}},
      {"disabled\n", true, "", {}},
      // NetworkManager not running: the radio reads as off.
      {"", false, "", {}},
      {"missing\n", true, "", {}},
  };
  for (const auto& c : cases) {
    auto rec = std::make_shared<Recorder>();
    rec->answer(radio, c.radio, c.radioOk);
    rec->answer(list, c.list);
    NMRadio nm(rec);
    EXPECT_EQ(nm.Status(), c.want) << c.radio << c.list;
  }
}

TEST(NMRadio, ToggleFlipsTheStateItRead) {
  const Args radio{"nmcli", "-t", "-f", "WIFI", "radio"};
  struct Case {
    std::string state;
    bool ok;
    std::vector<Args> want;
  };
  const std::vector<Case> cases = {
      {"enabled\n", true, {radio, {"nmcli", "-t", "radio", "wifi", "off"}}},
      {"disabled\n", true, {radio, {"nmcli", "-t", "radio", "wifi", "on"}}},
      {"", false, {radio}},  // unreadable: nothing changes
  };
  for (const auto& c : cases) {
    auto rec = std::make_shared<Recorder>();
    rec->answer(radio, c.state, c.ok);
    NMRadio nm(rec);
    EXPECT_EQ(static_cast<bool>(nm.Toggle()), c.ok) << c.state;
    EXPECT_EQ(rec->calls, c.want) << c.state;
  }
}

}  // namespace
}  // namespace qev::desktop
