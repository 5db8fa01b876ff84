#include "apps/desktop/linux/state/autostart.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>

#include "contrib/common/store_file.h"

namespace qev::desktop {

namespace {

// Exec lines quote an argument with characters the desktop-entry rules reserve.
std::string quoteExec(const std::string& arg) {
  if (arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`=%") == std::string::npos) return arg;
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

// The value of key in the "Desktop Entry" group: true or false, else the fallback. Keys are
// read as the desktop-entry rules write them (no spaces in names, "=" with optional spaces).
bool boolKey(std::string_view text, std::string_view key, bool fallback) {
  bool inGroup = false;
  std::optional<bool> value;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.starts_with('[')) {
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inGroup || !line.starts_with(key)) continue;
    std::string_view rest = line.substr(key.size());
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    if (!rest.starts_with('=')) continue;
    rest.remove_prefix(1);
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    while (rest.ends_with(' ') || rest.ends_with('\r')) rest.remove_suffix(1);
    value = rest == "true"    ? std::optional(true)
            : rest == "false" ? std::optional(false)
                              : fallback;
  }
  return value.value_or(fallback);
}

bool hasEntryGroup(std::string_view text) {
  for (std::size_t at = 0; (at = text.find("[Desktop Entry]", at)) != std::string_view::npos;
       ++at) {
    if (at == 0 || text[at - 1] == '\n') return true;
  }
  return false;
}

}  // namespace

std::string AutostartEntry(const std::string& exec, bool enabled) {
  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Qev\n"
      "Comment=Keyboard launcher\n"
      "Exec=" +
      quoteExec(exec) +
      "\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=" +
      (enabled ? "true" : "false") + "\n";
  if (!enabled) text += "Hidden=true\n";
  return text;
}

bool AutostartEnabled(const std::string& text) {
  if (!hasEntryGroup(text)) return false;
  // Hidden=true means the entry is deleted.
  return !boolKey(text, "Hidden", false) && boolKey(text, "X-GNOME-Autostart-enabled", true);
}

bool LoginItem::Enabled() {
  auto text = contrib::common::ReadFile(path_);
  return text && *text && AutostartEnabled(**text);
}

Status LoginItem::Set(bool on) {
  return contrib::common::WriteFileAtomic(path_, AutostartEntry(exec_, on));
}

std::optional<std::string> AutostartPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (config && config[0] == '/') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    base = std::string(home) + "/.config";
  } else {
    return std::nullopt;
  }
  return base + "/autostart/qev.desktop";
}

ProgramPaths ProgramsFrom(const std::string& self, std::string_view desktopFromFront,
                          std::string_view frontFromDesktop) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(self).parent_path();
  std::error_code err;
  if (fs::exists(dir / "qev", err) && fs::exists(dir / "qev-desktop", err)) {
    return {(dir / "qev").string(), (dir / "qev-desktop").string()};
  }
  if (fs::path(self).filename() == "qev-desktop") {
    return {(dir / frontFromDesktop / "qev").lexically_normal().string(), self};
  }
  return {(dir / "qev").string(),
          (dir / desktopFromFront / "qev-desktop").lexically_normal().string()};
}

namespace {

ProgramPaths installed() {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {"qev", "qev-desktop"};
  buf.resize(static_cast<std::size_t>(n));
  return ProgramsFrom(buf, QEV_DESKTOP_FROM_FRONT, QEV_FRONT_FROM_DESKTOP);
}

}  // namespace

std::string ProgramPath() {
  return installed().front;
}

std::string DesktopProgramPath() {
  return installed().desktop;
}

}  // namespace qev::desktop
