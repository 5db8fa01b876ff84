#pragma once

// What the user asked of `qev` on the command line. Parsed before GTK starts, so a request for
// the running program costs no more than a socket round trip.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/error.h"

namespace qev::desktop {

inline constexpr const char* qevVersion = "0.1.1";

// What `qev --version` prints ("qev 0.1.1" and a line break), and the version read back out of
// such output; the updater asks a release's programs for their version through the second.
std::string VersionLine(std::string_view version);
std::optional<std::string> VersionFromOutput(std::string_view output);

enum class CommandRequest {
  Run,  // start the program, or show the one already running
  Toggle,
  Show,
  Hide,
  Help,
  Version,
  AutostartOn,
  AutostartOff,
};

// args excludes the program name. At most one request; anything else is an error whose message
// names the offending argument.
Expected<CommandRequest> ParseCommandLine(const std::vector<std::string>& args);

// The text of `qev --help`, ending in a line break.
std::string UsageText();

// Answers the requests that need no program of our own: help, version, autostart, and those
// for the Qev already running, printing what the user should read. Returns the exit status,
// or none for Run.
std::optional<int> AnswerCommandLine(CommandRequest request);

}  // namespace qev::desktop
