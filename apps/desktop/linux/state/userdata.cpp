#include "apps/desktop/linux/state/userdata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "ports/fake.h"

namespace qev::desktop {

namespace {

std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string configFolder() {
  // The XDG rules ignore a relative $XDG_CONFIG_HOME.
  std::string xdg = envValue("XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg.front() == '/') return xdg;
  std::string home = envValue("HOME");
  if (!home.empty()) return home + "/.config";
  return {};
}

std::string tempFolder() {
  std::string tmp = envValue("TMPDIR");
  return tmp.empty() ? "/tmp" : tmp;
}

}  // namespace

std::string QevFolder() {
  std::string base = configFolder();
  if (base.empty()) base = tempFolder();
  return ports::CleanPath(base + "/qev");
}

Status MakeFolders(const std::string& path) {
  if (path.empty()) return Fail("mkdir: empty path");
  std::size_t at = 0;
  for (;;) {
    std::size_t slash = path.find('/', at + 1);
    std::string prefix = path.substr(0, slash);
    if (!prefix.empty() && prefix != "/" && ::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
      return Fail(fmt::format("mkdir {}: {}", prefix, std::strerror(errno)));
    }
    if (slash == std::string::npos) break;
    at = slash;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return Fail(fmt::format("mkdir {}: not a folder", path));
  }
  return Ok();
}

std::string UserData::Path(const std::vector<std::string>& parts) {
  std::string joined = folder_;
  for (const auto& p : parts) {
    if (!p.empty()) joined += "/" + p;
  }
  return ports::CleanPath(joined);
}

std::shared_ptr<UserData> NewUserData() {
  std::string folder = QevFolder();
  (void)MakeFolders(folder);
  return std::make_shared<UserData>(std::move(folder));
}

}  // namespace qev::desktop
