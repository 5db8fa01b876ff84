#pragma once

// The global hot-key: accelerator texts such as "Cmd+Shift+Space" in the form GTK reads, and
// the key bound on the X11 display.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/error.h"
#include "ports/host.h"

namespace qev::desktop {

// The hot-key that toggles the panel.
inline constexpr std::string_view panelHotkey = "Cmd+Shift+Space";

// The hot-key as it is shown and saved: each part capitalised as people write it, the primary
// modifier as "Ctrl" ("cmd+shift+space" gives "Ctrl+Shift+Space"); an error for a text
// Accelerator refuses.
Expected<std::string> HotkeyText(std::string_view text);

// "Cmd" (or "CmdOrCtrl", "Ctrl", "Control") is Ctrl, the platform's primary modifier; "Shift",
// "Alt" ("Option") and "Super" keep their meaning; the last part names the key. Letter case of
// the parts does not matter. "Cmd+Shift+Space" gives "<Ctrl><Shift>space".
Expected<std::string> Accelerator(std::string_view text);

// Whether a global hot-key can work in this session, given $WAYLAND_DISPLAY and
// $XDG_SESSION_TYPE (null when unset). Under Wayland the X11 grab succeeds through XWayland but
// keys reach it only while an X11 window has focus, so the hot-key would be silently dead.
Status HotkeyUsable(const char* waylandDisplay, const char* sessionType);

// A key event taken while the keyboard was ours: what the X server reported.
struct CaughtKey {
  bool press = false;
  std::uint16_t code = 0;   // the hardware key code
  std::uint32_t state = 0;  // modifiers and keyboard group at the time
  std::uint32_t time = 0;
  bool operator==(const CaughtKey&) const = default;
};

// A global hot-key on the X11 display, on a connection and a thread of its own. Typing often
// starts at once after the hot-key, before the panel has focus; those keys would reach the
// window that had it. So a press that is to show the panel takes the whole keyboard: the server
// holds every key back from the press until the grab is ours, and the keys typed meanwhile are
// kept. The grab ends as soon as the panel's window has the focus, with those keys handed on;
// at the next press (which hides the panel); or after graceLimit, its keys dropped.
class GlobalHotkey {
 public:
  static constexpr std::chrono::milliseconds graceLimit{2000};

  struct Callbacks {
    // Whether a press takes the keyboard: it will show the panel.
    std::function<bool()> catchKeys;
    // A press, with the key's event time (which lets the window it shows take focus) and
    // whether it took the keyboard.
    std::function<void(std::uint32_t time, bool caught)> onPress;
    // A grab ended: the keys typed during it, in order (presses, and the releases of those
    // presses), or none when it did not end at the panel.
    std::function<void(std::vector<CaughtKey> keys)> onCaught;
  };

  GlobalHotkey();
  // Stops the thread; the grabs end with the connection.
  ~GlobalHotkey();
  GlobalHotkey(const GlobalHotkey&) = delete;
  GlobalHotkey& operator=(const GlobalHotkey&) = delete;

  // Registers the accelerator (GTK form) on the whole display, unless the session is Wayland
  // (see HotkeyUsable). The callbacks run on the hot-key's thread and must return at once;
  // each grab ends in exactly one onCaught, after its onPress.
  Status Bind(const std::string& accelerator, Callbacks callbacks);
  // Any thread: the X window of the panel, whose focus ends a grab.
  void SetTarget(unsigned long window);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The panel's hot-key as the user chose it: bound at start, changed at once, and kept in the
// user-data folder's "hotkey" file. Safe from any thread.
class PanelHotkey {
 public:
  // data may be null: the hot-key is then the default and changes are not kept.
  PanelHotkey(std::shared_ptr<ports::UserData> data, GlobalHotkey::Callbacks callbacks)
      : data_(std::move(data)), callbacks_(std::move(callbacks)) {}

  // Binds the saved hot-key, or panelHotkey when none is saved or the saved one is not valid.
  Status Start();
  // The hot-key as shown, bound or not.
  std::string Text();
  // Binds text in place of the current hot-key and keeps it; when it cannot be bound (it is not
  // a valid key, another program holds it, the session allows none) the current one stays and
  // the error says why.
  Status Change(std::string_view text);
  void SetTarget(unsigned long window);

 private:
  Status bind(const std::string& text);

  std::shared_ptr<ports::UserData> data_;
  GlobalHotkey::Callbacks callbacks_;
  std::mutex mu_;
  std::unique_ptr<GlobalHotkey> bound_;
  std::string text_ = HotkeyText(panelHotkey).value_or(std::string(panelHotkey));
};

}  // namespace qev::desktop
