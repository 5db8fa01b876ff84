// Templates of any bytes expand without fault, and text without a "{" comes back unchanged.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/placeholders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // A fixed moment keeps runs reproducible; odd sizes leave the argument absent.
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1741381500));
  std::optional<std::string_view> argument;
  if (size % 2 == 0) argument = "arg {date}";
  std::string out = qev::kernel::ExpandTokens(text, argument, "clip {uuid}", std::nullopt, now);
  if (text.find('{') == std::string_view::npos && out != text) __builtin_trap();
  return 0;
}
