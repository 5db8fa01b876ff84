#pragma once

// The global hot-key: accelerator texts such as "Cmd+Shift+Space" in the form GTK and keybinder
// read, and the key bound on the X11 display.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "kernel/error.h"

namespace qev::desktop {

// The hot-key that toggles the panel.
inline constexpr std::string_view panelHotkey = "Cmd+Shift+Space";

// "Cmd" (or "CmdOrCtrl", "Ctrl", "Control") is Ctrl, the platform's primary modifier; "Shift",
// "Alt" ("Option") and "Super" keep their meaning; the last part names the key. Letter case of
// the parts does not matter. "Cmd+Shift+Space" gives "<Ctrl><Shift>space".
Expected<std::string> Accelerator(std::string_view text);

// Whether a global hot-key can work in this session, given $WAYLAND_DISPLAY and
// $XDG_SESSION_TYPE (null when unset). Under Wayland the X11 grab succeeds through XWayland but
// keys reach it only while an X11 window has focus, so the hot-key would be silently dead.
Status HotkeyUsable(const char* waylandDisplay, const char* sessionType);

// A global hot-key on the X11 display, through keybinder. GTK thread only.
class GlobalHotkey {
 public:
  GlobalHotkey() = default;
  // Unbinds.
  ~GlobalHotkey();
  GlobalHotkey(const GlobalHotkey&) = delete;
  GlobalHotkey& operator=(const GlobalHotkey&) = delete;

  // Registers the accelerator (GTK form) on the whole display, unless the session is Wayland
  // (see HotkeyUsable). onPress runs on the GTK thread with the key's event time, which lets
  // the window it shows take focus.
  Status Bind(const std::string& accelerator, std::function<void(std::uint32_t time)> onPress);

 private:
  static void onKey(const char* keystring, void* data);

  std::function<void(std::uint32_t)> onPress_;
  std::string bound_;  // the bound accelerator, if any
};

}  // namespace qev::desktop
