#pragma once

// The process environment, behind a function so tests can hand in their own.

#include <functional>
#include <optional>
#include <string>

namespace qev::desktop {

using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The process environment.
std::optional<std::string> ProcessEnv(const std::string& name);

// The session bus's address as the environment gives it: DBUS_SESSION_BUS_ADDRESS, else
// $XDG_RUNTIME_DIR/bus when that socket exists; none when there is none, so that no bus is
// started just to ask.
std::optional<std::string> SessionBusAddress(const EnvLookup& env = ProcessEnv);

}  // namespace qev::desktop
