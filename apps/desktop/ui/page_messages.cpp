#include "apps/desktop/ui/page_messages.h"

#include <cmath>

namespace qev::desktop {

namespace {
using json = nlohmann::ordered_json;
}

Expected<BridgeCall> ParseBridgeCall(std::string_view text) {
  json j = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return Fail("malformed call");
  auto method = j.find("method");
  if (method == j.end() || !method->is_string()) return Fail("malformed call: no method");
  BridgeCall call{.Method = method->get<std::string>()};
  if (auto args = j.find("args"); args != j.end() && !args->is_null()) {
    if (!args->is_array()) return Fail("malformed call: args is not a list");
    call.Args = *args;
  }
  return call;
}

std::string DispatchScript(std::string_view name, std::string_view payloadJSON) {
  // The payload is JSON we produced, which is also a JavaScript expression.
  std::string script = "window.__qevDispatch && window.__qevDispatch(";
  script += json(std::string(name)).dump(-1, ' ', false, json::error_handler_t::replace);
  script += ", ";
  script += payloadJSON;
  script += ");";
  return script;
}

std::optional<PageOutline> ParseOutline(std::string_view text) {
  json j = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto field = [&j](const char* name) -> std::optional<int> {
    auto it = j.find(name);
    if (it == j.end() || !it->is_number()) return std::nullopt;
    const double d = it->get<double>();
    if (!std::isfinite(d) || std::abs(d) > 1e6) return std::nullopt;
    return static_cast<int>(d);
  };
  auto x = field("x"), y = field("y"), w = field("width"), h = field("height");
  auto r = field("radius");
  if (!x || !y || !w || !h || !r) return std::nullopt;
  PageOutline out{.Box = Outline{*x, *y, *w, *h, *r}};
  if (auto fill = j.find("fill"); fill != j.end() && fill->is_string()) {
    out.Fill = fill->get<std::string>();
  }
  return out;
}

}  // namespace qev::desktop
