#include "apps/desktop/host/linux_tools.h"

#include <gio/gio.h>

#include <cstdlib>
#include <set>
#include <utility>

#include "contrib/system/system.h"
#include "kernel/text.h"

namespace qev::desktop {

namespace {

using Args = std::vector<std::string>;
namespace sys = contrib::system;

const std::string colorSchemeSchema = "org.gnome.desktop.interface";
// The file manager's show-hidden setting: GTK 4 file managers first, then GTK 3 ones.
const std::vector<std::string> showHiddenSchemas = {"org.gtk.gtk4.Settings.FileChooser",
                                                    "org.gtk.Settings.FileChooser"};

Translation run(Args argv) {
  return {.argv = std::move(argv), .steps = {}};
}

Translation steps(std::function<ports::RunReply(const Step&)> fn) {
  return {.argv = {}, .steps = std::move(fn)};
}

ports::RunReply done() {
  return {ports::RunResult{}, Ok()};
}

// Reads the colour scheme first and writes its opposite; an unreadable setting is left alone.
ports::RunReply toggleDarkMode(const Step& step) {
  auto read = step({"gsettings", "get", colorSchemeSchema, "color-scheme"});
  if (!read.second) return read;
  const bool dark = kernel::TrimSpace(read.first.Stdout) == "'prefer-dark'";
  return step(
      {"gsettings", "set", colorSchemeSchema, "color-scheme", dark ? "default" : "prefer-dark"});
}

// The first schema that answers; its "true"/"false" is what the reader expects.
ports::RunReply readShowHidden(const Step& step) {
  ports::RunReply last{ports::RunResult{}, Fail("no file manager setting")};
  for (const auto& schema : showHiddenSchemas) {
    last = step({"gsettings", "get", schema, "show-hidden"});
    if (last.second) return last;
  }
  return last;
}

ports::RunReply writeShowHidden(const Step& step, const std::string& value) {
  ports::RunReply last{ports::RunResult{}, Fail("no file manager setting")};
  for (const auto& schema : showHiddenSchemas) {
    last = step({"gsettings", "set", schema, "show-hidden", value});
    if (last.second) return last;
  }
  return last;
}

// Ejects every mount GIO says can be ejected; one failure does not keep the others mounted.
ports::RunReply ejectAll(const Step& step) {
  auto listed = step({"gio", "mount", "-li"});
  if (!listed.second) return listed;
  std::vector<std::string> targets;
  std::set<std::string> seen;
  std::string uri;
  std::size_t depth = 0;
  std::string_view text = listed.first.Stdout;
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
  ports::RunReply result = done();
  for (const auto& t : targets) {
    auto ejected = step({"gio", "mount", "-e", t});
    if (!ejected.second && result.second) result = std::move(ejected);
  }
  return result;
}

std::optional<Translation> openLink(const ToolEnv& tools, const std::string& link) {
  const bool settings = tools.has && tools.has("gnome-control-center");
  if (link == "x-apple.systempreferences:com.apple.wifi-settings-extension") {
    if (settings) return run({"gnome-control-center", "wifi"});
    return std::nullopt;
  }
  if (link == "x-apple.systempreferences:com.apple.preference.security?Privacy_Calendars" ||
      link == "x-apple.systempreferences:com.apple.preference.security?Privacy_Contacts") {
    if (settings) return run({"gnome-control-center", "privacy"});
    return std::nullopt;
  }
  return std::nullopt;
}

// "open -b" names a Mac application; here the desktop's default one for the same kind of data.
std::optional<Translation> openApp(const ToolEnv& tools, const std::string& bundle) {
  std::vector<std::string> types;
  if (bundle == "com.apple.iCal" || bundle == "com.apple.reminders") types = {"text/calendar"};
  if (bundle == "com.apple.AddressBook") types = {"text/vcard", "text/x-vcard"};
  if (types.empty() || !tools.defaultApp) return std::nullopt;
  for (const auto& t : types) {
    if (std::string id = tools.defaultApp(t); !id.empty()) return run({"open", "-b", id});
  }
  return std::nullopt;
}

std::optional<Translation> osascript(const ToolEnv& tools, const std::string& script) {
  if (script == sys::scriptRestart) return run({"systemctl", "reboot"});
  if (script == sys::scriptShutdown) return run({"systemctl", "poweroff"});
  if (script == sys::scriptLockScreen) return run({"loginctl", "lock-session"});
  if (script == sys::scriptLogOut) {
    // An empty id names the caller's own session.
    const auto session = tools.env ? tools.env("XDG_SESSION_ID") : std::nullopt;
    return run({"loginctl", "terminate-session", session.value_or("")});
  }
  if (script == sys::scriptEmptyTrash) return run({"gio", "trash", "--empty"});
  if (script == sys::scriptToggleDarkMode) return steps(toggleDarkMode);
  if (script == sys::scriptEjectAll) return steps(ejectAll);
  if (script == sys::scriptQuitAllApps) {
    auto close = tools.closeOtherWindows;
    return steps([close](const Step&) -> ports::RunReply {
      if (!close) return {ports::RunResult{}, Fail("quit all apps: no window manager")};
      return {ports::RunResult{}, close()};
    });
  }
  return std::nullopt;
}

}  // namespace

std::optional<Translation> Translate(const ToolEnv& tools, const std::string& name,
                                     const Args& args) {
  if (name == "/usr/bin/mdfind" && args.size() == 5 && args[0] == "-0" && args[1] == "-onlyin" &&
      args[3] == "-name") {
    // Names containing the text in any case, absolute paths, each ended by a NUL. After "--"
    // the text is never taken as an option.
    return run({"fdfind", "--ignore-case", "--fixed-strings", "--absolute-path", "--color", "never",
                "--print0", "--", args[4], args[2]});
  }
  if (name == "/usr/bin/pmset" && args == Args{"sleepnow"}) return run({"systemctl", "suspend"});
  if (name == "/usr/bin/osascript" && args.size() == 2 && args[0] == "-e") {
    return osascript(tools, args[1]);
  }
  if (name == "/usr/bin/defaults" &&
      args == Args{"read", "com.apple.finder", "AppleShowAllFiles"}) {
    return steps(readShowHidden);
  }
  if (name == "/usr/bin/defaults" && args.size() == 5 && args[0] == "write" &&
      args[1] == "com.apple.finder" && args[2] == "AppleShowAllFiles" && args[3] == "-bool" &&
      (args[4] == "true" || args[4] == "false")) {
    return steps([value = args[4]](const Step& step) { return writeShowHidden(step, value); });
  }
  // The file managers here follow the setting as it changes: nothing to restart.
  if (name == "/usr/bin/killall" && args == Args{"Finder"}) {
    return steps([](const Step&) { return done(); });
  }
  if (name == "open" && args.size() == 1) return openLink(tools, args[0]);
  if (name == "open" && args.size() == 2 && args[0] == "-b") return openApp(tools, args[1]);
  return std::nullopt;
}

ToolEnv SystemToolEnv() {
  ToolEnv t;
  t.env = [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
  t.has = [](const std::string& program) {
    gchar* found = g_find_program_in_path(program.c_str());
    const bool ok = found != nullptr;
    g_free(found);
    return ok;
  };
  t.defaultApp = [](const std::string& type) {
    std::string id;
    if (GAppInfo* app = g_app_info_get_default_for_type(type.c_str(), FALSE)) {
      if (const char* s = g_app_info_get_id(app)) id = s;
      g_object_unref(app);
    }
    if (id.ends_with(".desktop")) id.resize(id.size() - 8);
    return id;
  };
  return t;
}

ports::RunReply ToolRunner::Run(const kernel::Context& ctx, const std::string& name,
                                const std::vector<std::string>& args, const ports::RunOpts& opts) {
  auto t = Translate(tools_, name, args);
  if (!t) return inner_->Run(ctx, name, args, opts);
  if (!t->argv.empty()) {
    return inner_->Run(ctx, t->argv[0], Args(t->argv.begin() + 1, t->argv.end()), opts);
  }
  return t->steps([&](const Args& argv) {
    return inner_->Run(ctx, argv[0], Args(argv.begin() + 1, argv.end()), ports::RunOpts{});
  });
}

}  // namespace qev::desktop
