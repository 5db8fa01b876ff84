#pragma once

// The process environment, behind a function so tests can hand in their own.

#include <functional>
#include <optional>
#include <string>

namespace qev::desktop {

using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The process environment.
std::optional<std::string> ProcessEnv(const std::string& name);

}  // namespace qev::desktop
