#include "apps/desktop/linux/desktop/desktop_linux.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kernel/clock.h"
#include "tests/support/support.h"

namespace qev::desktop {
namespace {

using Args = std::vector<std::string>;

// Records every line it is asked to run and answers from a script; unscripted lines succeed
// with no output.
class Recorder final : public ports::Runner {
 public:
  std::optional<std::string> Env(const std::string&) override { return std::nullopt; }
  std::string OS() override { return "linux"; }
  ports::RunReply Run(const kernel::Context& ctx, const std::string& name, const Args& args,
                      const ports::RunOpts& opts) override {
    EXPECT_FALSE(ctx.Done());
    EXPECT_TRUE(opts.CWD.empty() && opts.Env.empty() && opts.Stdin.empty());
    Args line{name};
    line.insert(line.end(), args.begin(), args.end());
    std::lock_guard lock(mu);
    calls.push_back(line);
    if (auto it = script.find(line); it != script.end()) return it->second;
    return {ports::RunResult{}, Ok()};
  }
  void answer(const Args& line, std::string out, bool ok = true) {
    script[line] = {ports::RunResult{.Code = ok ? 0 : 1, .Stdout = std::move(out)},
                    ok ? Ok() : Fail("exit status 1")};
  }
  std::mutex mu;
  std::vector<Args> calls;
  std::map<Args, ports::RunReply> script;
};

// Fixed answers from the machine; every start is recorded as its kind and what it was given.
struct Machine {
  explicit Machine(bool settingsApp = true) {
    services.runner = runner;
    services.env = [](const std::string& n) -> std::optional<std::string> {
      if (n == "XDG_SESSION_ID") return "7";
      return std::nullopt;
    };
    services.has = [settingsApp](const std::string& p) {
      return settingsApp && p == "gnome-control-center";
    };
    services.defaultApp = [](const std::string& type) -> std::string {
      if (type == "text/calendar") return "org.gnome.Evolution";
      if (type == "text/x-vcard") return "org.gnome.Contacts";
      return "";
    };
    auto starter = [this](std::string kind) {
      return [this, kind](const std::string& what) {
        started.push_back({kind, what});
        return Ok();
      };
    };
    services.openPath = starter("path");
    services.openLink = starter("link");
    services.launchApp = starter("app");
    services.launchCommand = [this](const Args& argv) {
      Args line{"command"};
      line.insert(line.end(), argv.begin(), argv.end());
      started.push_back(line);
      return Ok();
    };
  }
  LinuxDesktop desktop() { return LinuxDesktop(services); }

  // No session manager; the other applications' windows are asked to close and are gone the
  // next time they are looked for, unless stays names some that stay open.
  void windowsThatClose(std::vector<std::string> stays = {}) {
    services.askSessionManager = [this](SessionEnd what) -> std::optional<Status> {
      asked.push_back(what);
      return std::nullopt;
    };
    services.clock = clock;
    services.closeOtherWindows = [this] {
      ++closes;
      return Ok();
    };
    services.otherWindows = [this, stays]() -> Expected<std::vector<std::string>> {
      if (closes == 0) return std::vector<std::string>{"never asked"};
      return stays;
    };
  }

  std::shared_ptr<Recorder> runner = std::make_shared<Recorder>();
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  std::vector<SessionEnd> asked;
  int closes = 0;
  DesktopServices services;
  std::vector<Args> started;
};

TEST(LinuxDesktop, EachActionRunsItsArgumentVector) {
  struct Case {
    std::string name;
    Status (ports::Desktop::*action)();
    Args want;
  };
  const std::vector<Case> cases = {
      {"sleep", &ports::Desktop::Sleep, {"systemctl", "suspend"}},
      {"restart", &ports::Desktop::Restart, {"systemctl", "reboot"}},
      {"shut down", &ports::Desktop::ShutDown, {"systemctl", "poweroff"}},
      {"lock", &ports::Desktop::LockScreen, {"loginctl", "lock-session"}},
      {"log out", &ports::Desktop::LogOut, {"loginctl", "terminate-session", "7"}},
      {"empty trash", &ports::Desktop::EmptyTrash, {"gio", "trash", "--empty"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a session manager, once the other applications have quit.
    Machine m;
    m.windowsThatClose();
    auto d = m.desktop();
    EXPECT_TRUE((d.*c.action)());
    EXPECT_EQ(m.runner->calls, std::vector<Args>{c.want});
    EXPECT_TRUE(m.started.empty());

    // The program's failure is the action's.
    Machine failing;
    failing.windowsThatClose();
    failing.runner->answer(c.want, "", false);
    auto f = failing.desktop();
    EXPECT_EQ((f.*c.action)(), Status(Fail("exit status 1")));
  }

  // Without a session id, the caller's own session.
  Machine noSession;
  noSession.windowsThatClose();
  noSession.services.env = [](const std::string&) { return std::optional<std::string>(); };
  ASSERT_TRUE(noSession.desktop().LogOut());
  EXPECT_EQ(noSession.runner->calls, (std::vector<Args>{{"loginctl", "terminate-session", ""}}));
}

TEST(LinuxDesktop, OpeningStartsWhatWasAskedForAndRunsNothing) {
  Machine m;
  auto d = m.desktop();
  // A name that reads as a link or an option is still the path it is.
  EXPECT_TRUE(d.OpenPath("/tmp/a b.pdf"));
  EXPECT_TRUE(d.OpenPath("/home/u/mailto:x@y"));
  EXPECT_TRUE(d.OpenLink("https://meet.example.com/x"));
  EXPECT_TRUE(d.OpenDefaultApp(ports::AppKind::Calendar));
  EXPECT_TRUE(d.OpenDefaultApp(ports::AppKind::Tasks));
  // The first vCard type without a default is passed over.
  EXPECT_TRUE(d.OpenDefaultApp(ports::AppKind::Contacts));
  EXPECT_TRUE(d.OpenSettings(ports::SettingsPanel::WiFi));
  EXPECT_TRUE(d.OpenSettings(ports::SettingsPanel::PrivacyCalendars));
  EXPECT_TRUE(d.OpenSettings(ports::SettingsPanel::PrivacyContacts));
  EXPECT_EQ(m.started, (std::vector<Args>{{"path", "/tmp/a b.pdf"},
                                          {"path", "/home/u/mailto:x@y"},
                                          {"link", "https://meet.example.com/x"},
                                          {"app", "org.gnome.Evolution"},
                                          {"app", "org.gnome.Evolution"},
                                          {"app", "org.gnome.Contacts"},
                                          {"command", "gnome-control-center", "wifi"},
                                          {"command", "gnome-control-center", "online-accounts"},
                                          {"command", "gnome-control-center", "online-accounts"}}));
  EXPECT_TRUE(m.runner->calls.empty());

  // A relative path could name anything, a link included: it is refused.
  for (const char* relative : {"a.pdf", "mailto:x@y", ""}) {
    EXPECT_FALSE(d.OpenPath(relative)) << relative;
  }
  EXPECT_EQ(m.started.size(), 9u);
}

TEST(LinuxDesktop, AppNamesAreTheDefaultApplications) {
  Machine m;
  m.services.appName = [](const std::string& id) -> std::string {
    return id == "org.gnome.Evolution" ? "Evolution" : "";
  };
  auto d = m.desktop();
  Machine bare;
  bare.services.defaultApp = [](const std::string&) { return std::string(); };
  bare.services.appName = [](const std::string&) { return std::string("never asked"); };
  auto none = bare.desktop();
  struct Case {
    ports::AppKind kind;
    std::string named, unset;
  } cases[] = {
      {ports::AppKind::Calendar, "Evolution", "Calendar"},
      {ports::AppKind::Tasks, "Evolution", "Tasks"},
      // An application without a readable name is named by its kind.
      {ports::AppKind::Contacts, "Contacts", "Contacts"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(d.AppName(c.kind), c.named) << ports::Name(c.kind);
    EXPECT_EQ(none.AppName(c.kind), c.unset) << ports::Name(c.kind);
  }
  // GIO's answer for an application that is not installed.
  EXPECT_EQ(
      SystemDesktopServices(nullptr, nullptr, nullptr, nullptr, nullptr).appName("no.such.app"),
      "");
}

// A provider's texts are made of its own string literals, the desktop's words and what the user
// stored, so these are all that can name another platform's things.
TEST(LinuxDesktop, NoTextNamesAnotherPlatform) {
  const std::regex foreign(R"(\bMac\b|Finder|\.app\b|Spotlight|AppleScript|\xE2\x8C\x98|\\u2318)");
  // C++ quotes its texts in double quotes, the page's script in either.
  const std::regex cppLiteral(R"re("((?:[^"\\\n]|\\.)*)")re");
  const std::regex jsLiteral(R"re("((?:[^"\\\n]|\\.)*)"|'((?:[^'\\\n]|\\.)*)')re");
  // Identifiers, symbol names and bundle names are never shown.
  const std::regex identifier(R"(^[a-z0-9_-]+(\.[A-Za-z0-9_-]+)+$)");
  std::vector<std::string> texts;
  namespace fs = std::filesystem;
  // The providers' sources, and the page's.
  struct Place {
    const char* folder;
    std::vector<std::string> kinds;
    const std::regex& literal;
  } places[] = {
      {QEV_SOURCE_DIR "/contrib", {".cpp", ".h"}, cppLiteral},
      {QEV_SOURCE_DIR "/apps/desktop/frontend/assets", {".js"}, jsLiteral},
  };
  for (const auto& [folder, kinds, literal] : places) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const auto& path = entry.path();
      const std::string name = path.filename().string();
      if (!entry.is_regular_file() || name.find("test") != std::string::npos) continue;
      if (std::find(kinds.begin(), kinds.end(), path.extension().string()) == kinds.end()) {
        continue;
      }
      std::stringstream source;
      source << std::ifstream(path).rdbuf();
      const std::string code = source.str();
      for (std::sregex_iterator m(code.begin(), code.end(), literal), end; m != end; ++m) {
        const std::string text =
            (*m)[1].matched ? (*m)[1].str() : (m->size() > 2 ? (*m)[2].str() : "");
        if (!std::regex_match(text, identifier)) texts.push_back(name + ": " + text);
      }
    }
  }
  ASSERT_GT(texts.size(), 100u) << "the providers' sources were not found";

  Machine m;
  auto d = m.desktop();
  const auto words = d.Names();
  for (const auto& w : {words.Computer, words.FileManager, words.LockKeys}) {
    texts.push_back("words: " + w);
  }
  Machine bare;
  bare.services.defaultApp = [](const std::string&) { return std::string(); };
  auto none = bare.desktop();
  for (auto kind : {ports::AppKind::Calendar, ports::AppKind::Tasks, ports::AppKind::Contacts}) {
    texts.push_back("app: " + none.AppName(kind));
  }
  std::vector<std::string> found;
  for (const auto& t : texts) {
    if (std::regex_search(t, foreign)) found.push_back(t);
  }
  EXPECT_THAT(found, ::testing::IsEmpty());
}

TEST(LinuxDesktop, WhatTheDesktopLacksIsAnError) {
  Machine bare(/*settingsApp=*/false);
  bare.services.defaultApp = [](const std::string&) { return std::string(); };
  auto d = bare.desktop();
  for (auto panel : {ports::SettingsPanel::WiFi, ports::SettingsPanel::PrivacyCalendars,
                     ports::SettingsPanel::PrivacyContacts}) {
    auto st = d.OpenSettings(panel);
    ASSERT_FALSE(st) << ports::Name(panel);
    EXPECT_NE(st.error().message.find(ports::Name(panel)), std::string::npos);
  }
  auto calendar = d.OpenDefaultApp(ports::AppKind::Calendar);
  ASSERT_FALSE(calendar);
  EXPECT_EQ(calendar.error().message,
            "open the Calendar application: none is set for text/calendar");
  EXPECT_FALSE(d.OpenDefaultApp(ports::AppKind::Contacts));
  EXPECT_TRUE(bare.started.empty());

  EXPECT_FALSE(d.WiFi());
  EXPECT_FALSE(d.ToggleWiFi());
  EXPECT_FALSE(d.QuitAllApps());
  EXPECT_TRUE(bare.runner->calls.empty());
}

TEST(LinuxDesktop, DarkModeReadsTheSchemeThenWritesItsOpposite) {
  const Args get{"gsettings", "get", "org.gnome.desktop.interface", "color-scheme"};
  auto set = [](const char* value) {
    return Args{"gsettings", "set", "org.gnome.desktop.interface", "color-scheme", value};
  };
  struct Case {
    std::string current;
    bool readable;
    std::vector<Args> want;
  };
  const std::vector<Case> cases = {
      {"'prefer-dark'\n", true, {get, set("default")}},
      {"'default'\n", true, {get, set("prefer-dark")}},
      {"'prefer-light'\n", true, {get, set("prefer-dark")}},
      // An unreadable setting is not overwritten blind.
      {"", false, {get}},
  };
  for (const auto& c : cases) {
    Machine m;
    m.runner->answer(get, c.current, c.readable);
    EXPECT_EQ(static_cast<bool>(m.desktop().ToggleDarkMode()), c.readable) << c.current;
    EXPECT_EQ(m.runner->calls, c.want) << c.current;
  }
}

TEST(LinuxDesktop, HiddenFilesReadFlipWriteThroughTheFileChooserSetting) {
  const std::string gtk4 = "org.gtk.gtk4.Settings.FileChooser";
  const std::string gtk3 = "org.gtk.Settings.FileChooser";
  auto get = [](const std::string& schema) {
    return Args{"gsettings", "get", schema, "show-hidden"};
  };
  auto set = [](const std::string& schema, const char* value) {
    return Args{"gsettings", "set", schema, "show-hidden", value};
  };
  for (const bool hasGtk4 : {true, false}) {
    for (const bool shown : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "gtk4 " << hasGtk4 << ", shown " << shown);
      Machine m;
      const char* flipped = shown ? "false" : "true";
      if (!hasGtk4) {
        m.runner->answer(get(gtk4), "", false);
        m.runner->answer(set(gtk4, flipped), "", false);
      }
      m.runner->answer(get(hasGtk4 ? gtk4 : gtk3), shown ? "true\n" : "false\n");
      ASSERT_TRUE(m.desktop().ToggleHiddenFiles());
      // Nothing runs after the write: the file managers follow the setting.
      const std::vector<Args> want =
          hasGtk4 ? std::vector<Args>{get(gtk4), set(gtk4, flipped)}
                  : std::vector<Args>{get(gtk4), get(gtk3), set(gtk4, flipped), set(gtk3, flipped)};
      EXPECT_EQ(m.runner->calls, want);
    }
  }

  // A setting no GTK can read counts as hiding, so the files are shown.
  Machine unreadable;
  unreadable.runner->answer(get(gtk4), "", false);
  unreadable.runner->answer(get(gtk3), "", false);
  ASSERT_TRUE(unreadable.desktop().ToggleHiddenFiles());
  EXPECT_EQ(unreadable.runner->calls, (std::vector<Args>{get(gtk4), get(gtk3), set(gtk4, "true")}));

  // A write no GTK takes is the action's failure.
  Machine refused;
  refused.runner->answer(get(gtk4), "false\n");
  refused.runner->answer(set(gtk4, "true"), "", false);
  refused.runner->answer(set(gtk3, "true"), "", false);
  EXPECT_EQ(refused.desktop().ToggleHiddenFiles(), Status(Fail("exit status 1")));
  EXPECT_EQ(refused.runner->calls.back(), set(gtk3, "true"));
}

TEST(LinuxDesktop, EjectAllEjectsEachEjectableMountOnce) {
  Machine m;
  m.runner->answer({"gio", "mount", "-li"},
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
  m.runner->answer({"gio", "mount", "-e", "file:///media/u/STICK"}, "", false);
  EXPECT_FALSE(m.desktop().EjectAll());  // the first failure is reported, the others still ejected
  EXPECT_EQ(m.runner->calls, (std::vector<Args>{{"gio", "mount", "-li"},
                                                {"gio", "mount", "-e", "file:///media/u/STICK"},
                                                {"gio", "mount", "-e", "file:///media/u/CD"}}));

  Machine unlisted;
  unlisted.runner->answer({"gio", "mount", "-li"}, "", false);
  EXPECT_FALSE(unlisted.desktop().EjectAll());
  EXPECT_EQ(unlisted.runner->calls.size(), 1u);
}

TEST(LinuxDesktop, QuitAllAppsAsksTheWindowsToClose) {
  int asked = 0;
  Machine m;
  m.services.closeOtherWindows = [&] {
    ++asked;
    return Ok();
  };
  EXPECT_TRUE(m.desktop().QuitAllApps());
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(m.runner->calls.empty());

  m.services.closeOtherWindows = [] { return Status(Fail("no display")); };
  EXPECT_EQ(m.desktop().QuitAllApps(), Status(Fail("no display")));
}

struct SessionCase {
  std::string name;
  Status (ports::Desktop::*action)();
  SessionEnd what;
  Args last;  // what runs once the other applications have quit, without a session manager
};
const std::vector<SessionCase> sessionCases = {
    {"log out",
     &ports::Desktop::LogOut,
     SessionEnd::LogOut,
     {"loginctl", "terminate-session", "7"}},
    {"restart", &ports::Desktop::Restart, SessionEnd::Restart, {"systemctl", "reboot"}},
    {"shut down", &ports::Desktop::ShutDown, SessionEnd::ShutDown, {"systemctl", "poweroff"}},
};

// The session manager asks each application to save its work and quit: nothing else is done,
// whatever it answers.
TEST(LinuxDesktop, ASessionManagerEndsTheSessionAlone) {
  for (const auto& c : sessionCases) {
    for (const bool takes : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", takes " << takes);
      Machine m;
      m.windowsThatClose();
      m.services.askSessionManager = [&](SessionEnd what) -> std::optional<Status> {
        m.asked.push_back(what);
        if (!takes) return Status(Fail("restart: the session manager did not take the request"));
        return Ok();
      };
      auto d = m.desktop();
      EXPECT_EQ(static_cast<bool>((d.*c.action)()), takes);
      EXPECT_EQ(m.asked, std::vector<SessionEnd>{c.what});
      EXPECT_EQ(m.closes, 0);
      EXPECT_TRUE(m.runner->calls.empty());
    }
  }
}

// Runs action on a thread of its own and moves the machine's clock on a quarter of a second
// each time the action waits on it, until the action returns: its outcome, and how many times
// the clock moved.
std::pair<Status, int> timed(Machine& m, Status (ports::Desktop::*action)()) {
  std::atomic<bool> finished = false;
  Status outcome = Ok();
  std::jthread acting([&] {
    auto d = m.desktop();
    outcome = (d.*action)();
    finished = true;
  });
  int ticks = 0;
  while (!finished) {
    if (m.clock->Pending() == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    m.clock->Advance(std::chrono::milliseconds(250));
    ++ticks;
  }
  acting.join();
  return {outcome, ticks};
}

// Without a session manager the other applications are asked to quit, and the session ends only
// once their windows are gone: here at the third look, half a second on.
TEST(LinuxDesktop, WithoutASessionManagerTheOtherApplicationsQuitFirst) {
  for (const auto& c : sessionCases) {
    SCOPED_TRACE(c.name);
    Machine m;
    m.windowsThatClose();
    std::atomic<int> looks = 0;
    m.services.otherWindows = [&]() -> Expected<std::vector<std::string>> {
      EXPECT_EQ(m.closes, 1);
      EXPECT_TRUE(m.runner->calls.empty());
      if (++looks < 3) return std::vector<std::string>{"Gedit"};
      return std::vector<std::string>{};
    };
    auto [outcome, ticks] = timed(m, c.action);
    EXPECT_TRUE(outcome);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(looks, 3);
    EXPECT_EQ(m.asked, std::vector<SessionEnd>{c.what});
    EXPECT_EQ(m.runner->calls, std::vector<Args>{c.last});
  }
}

// A window still open at the limit, and not before, stops the action; the error names its
// application.
TEST(LinuxDesktop, AnApplicationThatDoesNotQuitStopsTheAction) {
  Machine m;
  m.windowsThatClose({"Gedit"});
  auto [outcome, ticks] = timed(m, &ports::Desktop::Restart);
  EXPECT_EQ(outcome, Status(Fail("Gedit did not quit")));
  EXPECT_EQ(ticks, 40);  // ten seconds
  EXPECT_EQ(m.closes, 1);
  EXPECT_TRUE(m.runner->calls.empty());
  EXPECT_EQ(m.clock->Pending(), 0u);
}

TEST(LinuxDesktop, TheErrorNamesEachApplicationAsUsersKnowIt) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"org.gnome.TextEditor"}, "Text Editor did not quit"},
      // A class that is the lower-cased desktop-file id, and one no desktop file names.
      {{"Firefox", "xterm"}, "Firefox Web Browser and xterm did not quit"},
      // Two classes of one application name it once.
      {{"org.gnome.TextEditor", "text-editor-dialog", "xterm", "Firefox"},
       "Text Editor, xterm and Firefox Web Browser did not quit"},
  };
  for (const auto& [open, want] : cases) {
    Machine m;
    m.windowsThatClose(open);
    m.services.quitLimit = std::chrono::milliseconds(0);
    m.services.appName = [](const std::string& id) -> std::string {
      if (id == "org.gnome.TextEditor" || id == "text-editor-dialog") return "Text Editor";
      if (id == "firefox") return "Firefox Web Browser";
      return "";
    };
    EXPECT_EQ(m.desktop().ShutDown(), Status(Fail(want)));
    EXPECT_TRUE(m.runner->calls.empty());
  }
}

// Where the other applications cannot be asked to quit, or their windows cannot be read, the
// session is left as it is.
TEST(LinuxDesktop, ApplicationsThatCannotBeAskedToQuitStopTheAction) {
  struct Case {
    std::string name;
    std::function<void(Machine&)> breakIt;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"no window manager", [](Machine& m) { m.services.closeOtherWindows = nullptr; },
       "restart: no way to ask the other applications to quit"},
      {"no clock", [](Machine& m) { m.services.clock = nullptr; },
       "restart: no way to ask the other applications to quit"},
      {"no display",
       [](Machine& m) {
         m.services.closeOtherWindows = [] { return Status(Fail("quit all apps: no X display")); };
       },
       "restart: quit all apps: no X display"},
      {"windows unreadable",
       [](Machine& m) {
         m.services.otherWindows = []() -> Expected<std::vector<std::string>> {
           return Fail("quit all apps: no X display");
         };
       },
       "restart: quit all apps: no X display"},
  };
  for (const auto& c : cases) {
    Machine m;
    m.windowsThatClose();
    c.breakIt(m);
    EXPECT_EQ(m.desktop().Restart(), Status(Fail(c.want))) << c.name;
    EXPECT_TRUE(m.runner->calls.empty()) << c.name;
  }
}

TEST(NMRadio, ReadsTheRadioAndTheActiveNetwork) {
  const Args radio{"nmcli", "-t", "-f", "WIFI", "radio"};
  const Args list{"nmcli", "-t", "-f", "ACTIVE,SSID", "device", "wifi", "list", "--rescan", "no"};
  struct Case {
    std::string radio;
    bool radioOk;
    std::string list;
    ports::WiFiState want;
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
    Machine m;
    m.runner->answer(radio, c.radio, c.radioOk);
    m.runner->answer(list, c.list);
    m.services.radio = std::make_shared<NMRadio>(m.runner, std::make_shared<kernel::RealClock>());
    EXPECT_EQ(m.services.radio->Status(), c.want) << c.radio << c.list;
    // The desktop reads the same radio.
    EXPECT_EQ(m.desktop().WiFi(), c.want) << c.radio << c.list;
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
    Machine m;
    m.runner->answer(radio, c.state, c.ok);
    m.services.radio = std::make_shared<NMRadio>(m.runner, std::make_shared<kernel::RealClock>());
    EXPECT_EQ(static_cast<bool>(m.desktop().ToggleWiFi()), c.ok) << c.state;
    EXPECT_EQ(m.runner->calls, c.want) << c.state;
  }
}

// NetworkManager may hang: each call ends at the limit on the radio's clock, and the radio reads
// as off.
TEST(NMRadio, AStuckCallEndsAtTheLimit) {
  class stuck final : public ports::Runner {
   public:
    std::optional<std::string> Env(const std::string&) override { return std::nullopt; }
    std::string OS() override { return "linux"; }
    ports::RunReply Run(const kernel::Context& ctx, const std::string&, const Args&,
                        const ports::RunOpts&) override {
      std::mutex mu;
      std::condition_variable_any cv;
      std::unique_lock lock(mu);
      cv.wait(lock, ctx.Token(), [] { return false; });
      return {ports::RunResult{}, Fail("killed")};
    }
  };
  auto clock = std::make_shared<testing::ManualClock>();
  NMRadio radio(std::make_shared<stuck>(), clock, std::chrono::seconds(2));
  std::optional<ports::WiFiState> got;
  std::jthread reader([&] { got = radio.Status(); });
  ASSERT_TRUE(clock->WaitForTimers(1));
  clock->Advance(std::chrono::milliseconds(1999));
  EXPECT_EQ(clock->Pending(), 1u);
  clock->Advance(std::chrono::milliseconds(1));
  reader.join();
  EXPECT_EQ(got, ports::WiFiState{});
  EXPECT_EQ(clock->Pending(), 0u);
}

}  // namespace
}  // namespace qev::desktop
