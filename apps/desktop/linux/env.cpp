#include "apps/desktop/linux/env.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include <cstdlib>

namespace qev::desktop {

std::optional<std::string> ProcessEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> SessionBusAddress(const EnvLookup& env) {
  if (auto address = env("DBUS_SESSION_BUS_ADDRESS"); address && !address->empty()) {
    return address;
  }
  auto runtime = env("XDG_RUNTIME_DIR");
  if (!runtime || runtime->empty()) return std::nullopt;
  const std::string socket = *runtime + "/bus";
  struct stat st {};
  if (::stat(socket.c_str(), &st) != 0) return std::nullopt;
  // A D-Bus address escapes every byte but letters, digits and "-_/\\." as %xx.
  std::string out = "unix:path=";
  for (unsigned char c : socket) {
    if (std::isalnum(c) || std::strchr("-_/\\.", c)) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02x", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace qev::desktop
