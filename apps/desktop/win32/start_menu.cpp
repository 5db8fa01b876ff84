#include "apps/desktop/win32/start_menu.h"

#include <filesystem>

#include "contrib/apps/apps.h"

namespace qev::desktop {

namespace {

constexpr char separator = static_cast<char>(std::filesystem::path::preferred_separator);

std::string join(const std::string& base, const std::vector<std::string>& parts) {
  std::string p = base;
  for (const auto& part : parts) p += separator + part;
  return contrib::apps::cleanPath(p, separator);
}

}  // namespace

const char* HomeVariable() {
#ifdef _WIN32
  return "USERPROFILE";
#else
  return "HOME";
#endif
}

std::vector<std::string> StartMenuRoots(const std::optional<std::string>& programData,
                                        const std::optional<std::string>& home) {
  std::vector<std::string> roots;
  if (programData && !programData->empty()) {
    roots.push_back(join(*programData, {"Microsoft", "Windows", "Start Menu", "Programs"}));
  }
  if (home && !home->empty()) {
    roots.push_back(
        join(*home, {"AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs"}));
  }
  return roots;
}

Status StartShortcut(ports::Runner* runner, const std::string& path) {
  if (!runner) return Fail("apps: no command runner");
  auto [result, st] = runner->Run(kernel::Context(), "cmd", {"/C", "start", "", path}, {});
  // A run that never started has no exit code; one that started and failed has its own, which
  // is the interpreter's business, not a start failure.
  if (!st && result.Code == 0) return st;
  return Ok();
}

}  // namespace qev::desktop
