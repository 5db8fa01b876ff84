#pragma once

// What travels between the page and the program: calls from the page's runtime, and the
// scripts that hand events to its dispatcher.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kernel/error.h"

namespace qev::desktop {

// One call as the page's runtime sends it: {"method": name, "args": [...]}.
struct BridgeCall {
  std::string Method;
  nlohmann::ordered_json Args = nlohmann::ordered_json::array();
};
Expected<BridgeCall> ParseBridgeCall(std::string_view json);

// The script that hands one event to the page's dispatcher; a no-op before the page has run.
std::string DispatchScript(std::string_view name, std::string_view payloadJSON);

}  // namespace qev::desktop
