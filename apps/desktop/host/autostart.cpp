#include "apps/desktop/host/autostart.h"

#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "contrib/common/store_file.h"

namespace qev::desktop {

namespace {

constexpr const char* group = "Desktop Entry";

struct KeyFileFree {
  void operator()(GKeyFile* k) const { g_key_file_free(k); }
};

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

// A missing or malformed value is the fallback.
bool boolKey(GKeyFile* kf, const char* key, bool fallback) {
  GError* err = nullptr;
  const bool v = g_key_file_get_boolean(kf, group, key, &err);
  if (err) {
    g_error_free(err);
    return fallback;
  }
  return v;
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
  std::unique_ptr<GKeyFile, KeyFileFree> kf(g_key_file_new());
  if (!g_key_file_load_from_data(kf.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) {
    return false;
  }
  if (!g_key_file_has_group(kf.get(), group)) return false;
  // Hidden=true means the entry is deleted.
  return !boolKey(kf.get(), "Hidden", false) &&
         boolKey(kf.get(), "X-GNOME-Autostart-enabled", true);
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

std::string ProgramPath() {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "qev";
  buf.resize(static_cast<std::size_t>(n));
  return buf.substr(0, buf.rfind('/') + 1) + "qev";
}

std::string DesktopProgramPath() {
  return ProgramPath() + "-desktop";
}

}  // namespace qev::desktop
