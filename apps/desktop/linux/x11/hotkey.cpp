#include "apps/desktop/linux/x11/hotkey.h"

#include <keybinder.h>

#include <cstdlib>

#include <vector>

#include "kernel/text.h"

namespace qev::desktop {

Expected<std::string> Accelerator(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t plus = text.find('+', start);
    parts.push_back(kernel::Lower(kernel::TrimSpace(text.substr(start, plus - start))));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  const std::string key = parts.back();
  parts.pop_back();
  if (key.empty()) return Fail("accelerator \"" + std::string(text) + "\" names no key");

  std::string out;
  for (const auto& m : parts) {
    if (m == "cmd" || m == "command" || m == "cmdorctrl" || m == "ctrl" || m == "control") {
      out += "<Ctrl>";
    } else if (m == "shift") {
      out += "<Shift>";
    } else if (m == "alt" || m == "option") {
      out += "<Alt>";
    } else if (m == "super" || m == "meta") {
      out += "<Super>";
    } else {
      return Fail("accelerator \"" + std::string(text) + "\": unknown modifier \"" + m + "\"");
    }
  }
  // GDK's key names: "space", "Return", "a", "F1"...
  if (key == "space") {
    out += "space";
  } else if (key == "enter" || key == "return") {
    out += "Return";
  } else if (key == "esc" || key == "escape") {
    out += "Escape";
  } else if (key == "tab") {
    out += "Tab";
  } else if (key.size() > 1 && key[0] == 'f' &&
             key.find_first_not_of("0123456789", 1) == std::string::npos) {
    out += "F" + key.substr(1);
  } else if (key.size() == 1) {
    out += key;
  } else {
    return Fail("accelerator \"" + std::string(text) + "\": unknown key \"" + key + "\"");
  }
  return out;
}

Status HotkeyUsable(const char* waylandDisplay, const char* sessionType) {
  const bool wayland = (waylandDisplay && *waylandDisplay) ||
                       (sessionType && kernel::Lower(kernel::TrimSpace(sessionType)) == "wayland");
  if (wayland) {
    return Fail(
        "a Wayland session does not pass global keys to X11 programs; bind Ctrl+Shift+Space "
        "to Qev in the desktop's keyboard settings");
  }
  return Ok();
}

GlobalHotkey::~GlobalHotkey() {
  if (!bound_.empty()) keybinder_unbind_all(bound_.c_str());
}

Status GlobalHotkey::Bind(const std::string& accelerator,
                          std::function<void(std::uint32_t time)> onPress) {
  if (Status usable = HotkeyUsable(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_SESSION_TYPE"));
      !usable) {
    return usable;
  }
  static bool initialised = false;
  if (!initialised) {
    keybinder_init();
    initialised = true;
  }
  if (!keybinder_supported()) return Fail("global hot-keys need an X11 display");
  onPress_ = std::move(onPress);
  if (!keybinder_bind_full(accelerator.c_str(), onKey, this, nullptr)) {
    onPress_ = nullptr;
    return Fail("cannot register " + accelerator + ": it is taken or not valid");
  }
  bound_ = accelerator;
  return Ok();
}

void GlobalHotkey::onKey(const char*, void* data) {
  auto* self = static_cast<GlobalHotkey*>(data);
  const std::uint32_t time = keybinder_get_current_event_time();
  if (self->onPress_) self->onPress_(time);
}

}  // namespace qev::desktop
