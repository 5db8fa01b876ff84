#pragma once

// Accelerator texts such as "Cmd+Shift+Space" in the form GTK and keybinder read.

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

}  // namespace qev::desktop
