#include "apps/desktop/linux/env.h"

#include <cstdlib>

namespace qev::desktop {

std::optional<std::string> ProcessEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace qev::desktop
