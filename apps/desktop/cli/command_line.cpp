#include "apps/desktop/cli/command_line.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "apps/desktop/cli/instance.h"
#include "apps/desktop/linux/state/autostart.h"
#include "kernel/text.h"

namespace qev::desktop {

namespace {

std::optional<CommandRequest> autostart(const std::string& value) {
  if (value == "on") return CommandRequest::AutostartOn;
  if (value == "off") return CommandRequest::AutostartOff;
  return std::nullopt;
}

std::optional<std::string> processEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace

Expected<CommandRequest> ParseCommandLine(const std::vector<std::string>& args) {
  std::optional<CommandRequest> chosen;
  std::string chosenArg;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::optional<CommandRequest> r;
    if (a == "--toggle") {
      r = CommandRequest::Toggle;
    } else if (a == "--show") {
      r = CommandRequest::Show;
    } else if (a == "--hide") {
      r = CommandRequest::Hide;
    } else if (a == "--help" || a == "-h") {
      r = CommandRequest::Help;
    } else if (a == "--version" || a == "-V") {
      r = CommandRequest::Version;
    } else if (a == "--autostart" || a.starts_with("--autostart=")) {
      std::string value;
      if (a == "--autostart") {
        if (i + 1 >= args.size()) return Fail("--autostart needs a value: on or off");
        value = args[++i];
      } else {
        value = a.substr(std::string("--autostart=").size());
      }
      r = autostart(value);
      if (!r) return Fail("--autostart takes on or off, not \"" + value + "\"");
    } else {
      return Fail("unknown argument \"" + a + "\"");
    }
    if (chosen && *chosen != *r) {
      return Fail("\"" + a + "\" cannot be combined with \"" + chosenArg + "\"");
    }
    chosen = r;
    chosenArg = a;
  }
  return chosen.value_or(CommandRequest::Run);
}

std::string UsageText() {
  return "Usage: qev [OPTION]\n"
         "Qev, a keyboard launcher. Without an option, starts Qev, or shows the panel of the\n"
         "Qev already running.\n"
         "\n"
         "  --toggle          show the running Qev's panel, or hide it when it is shown\n"
         "  --show            show the running Qev's panel\n"
         "  --hide            hide the running Qev's panel\n"
         "  --autostart on    start Qev when you log in\n"
         "  --autostart off   do not start Qev when you log in\n"
         "  --help            show this help and exit\n"
         "  --version         show the version and exit\n"
         "\n"
         "--toggle, --show and --hide exit with status 1 when no Qev is running. Bind a\n"
         "desktop shortcut to \"qev --toggle\" where the hot-key Ctrl+Shift+Space cannot be\n"
         "registered.\n";
}

std::string VersionLine(std::string_view version) {
  return "qev " + std::string(version) + "\n";
}

std::optional<std::string> VersionFromOutput(std::string_view output) {
  const std::string line = kernel::TrimSpace(output);
  constexpr std::string_view name = "qev ";
  if (!line.starts_with(name)) return std::nullopt;
  std::string version = line.substr(name.size());
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  if (version.empty() || std::any_of(version.begin(), version.end(), space)) return std::nullopt;
  return version;
}

std::optional<int> AnswerCommandLine(CommandRequest request) {
  switch (request) {
    case CommandRequest::Help:
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    case CommandRequest::Version:
      std::fputs(VersionLine(qevVersion).c_str(), stdout);
      return 0;
    case CommandRequest::AutostartOn:
    case CommandRequest::AutostartOff: {
      const bool on = request == CommandRequest::AutostartOn;
      auto path = AutostartPath();
      if (!path) {
        std::fputs("qev: cannot find the configuration folder (set HOME)\n", stderr);
        return 1;
      }
      if (auto set = LoginItem(*path, ProgramPath()).Set(on); !set) {
        std::fprintf(stderr, "qev: %s\n", set.error().message.c_str());
        return 1;
      }
      std::printf("qev: %s at login (%s)\n", on ? "starts" : "does not start", path->c_str());
      return 0;
    }
    case CommandRequest::Toggle:
    case CommandRequest::Show:
    case CommandRequest::Hide: {
      auto path = InstanceSocketPath(processEnv);
      if (!path) {
        std::fprintf(stderr, "qev: %s\n", path.error().message.c_str());
        return 1;
      }
      const char* verb = request == CommandRequest::Toggle ? requestToggle
                         : request == CommandRequest::Show ? requestShow
                                                           : requestHide;
      auto sent = SendRequest(*path, verb);
      if (!sent) {
        std::fprintf(stderr, "qev: %s\n", sent.error().message.c_str());
        return 1;
      }
      if (!*sent) {
        std::fputs("qev: Qev is not running\n", stderr);
        return 1;
      }
      return 0;
    }
    case CommandRequest::Run:
      break;
  }
  return std::nullopt;
}

}  // namespace qev::desktop
