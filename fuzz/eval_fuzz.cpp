// Whatever is typed, the calculator either declines or shows a plain decimal number.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "contrib/calculator/math.h"

namespace {

bool plainDecimal(std::string_view s) {
  if (!s.empty() && s.front() == '-') s.remove_prefix(1);
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  bool point = false;
  for (char c : s) {
    if (c == '.') {
      if (point) return false;
      point = true;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return !point || s.back() != '0';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = qev::contrib::calculator::eval(text);
  if (value && !plainDecimal(*value)) __builtin_trap();
  return 0;
}
