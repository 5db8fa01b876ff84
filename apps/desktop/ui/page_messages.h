#pragma once

// What travels between the page and the program: calls from the page's runtime, where its
// card is, and the scripts that hand events to its dispatcher.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "apps/desktop/ui/outline.h"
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

// Where the page's card is, as it says in "qevOutline": {x, y, width, height, radius, fill}.
struct PageOutline {
  Outline Box;
  std::string Fill;  // the card's colour as CSS writes it; empty when not said
};
// None unless x, y, width, height and radius are numbers, finite and within ±1e6 (taken as
// whole pixels).
std::optional<PageOutline> ParseOutline(std::string_view json);

}  // namespace qev::desktop
