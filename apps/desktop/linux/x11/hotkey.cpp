#include "apps/desktop/linux/x11/hotkey.h"

#include <gtk/gtk.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "apps/desktop/linux/fd.h"
#include "apps/desktop/linux/x11/connection.h"
#include "contrib/common/store_file.h"

#include "kernel/text.h"

// Xlib last, for its macros.
#include <X11/Xlib.h>
#undef Status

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

Expected<std::string> HotkeyText(std::string_view text) {
  if (auto valid = Accelerator(text); !valid) return std::unexpected(valid.error());
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = text.find('+', start);
    std::string part = kernel::Lower(kernel::TrimSpace(text.substr(start, plus - start)));
    if (part == "cmd" || part == "command" || part == "cmdorctrl" || part == "control") {
      part = "ctrl";
    } else if (part == "option") {
      part = "alt";
    } else if (part == "meta") {
      part = "super";
    } else if (part == "return") {
      part = "enter";
    } else if (part == "escape") {
      part = "esc";
    }
    part[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(part[0])));
    if (!out.empty()) out += '+';
    out += part;
    if (plus == std::string_view::npos) break;
    start = plus + 1;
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

namespace {

// Lock keys that must not keep the hot-key from working: Caps Lock and Num Lock (Mod2 on every
// common layout), in each combination.
constexpr unsigned lockMasks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// The X modifiers of a GTK accelerator's; 0 for one X has no fixed bit for.
unsigned xModifiers(GdkModifierType mods) {
  unsigned out = 0;
  if (mods & GDK_SHIFT_MASK) out |= ShiftMask;
  if (mods & GDK_CONTROL_MASK) out |= ControlMask;
  if (mods & GDK_MOD1_MASK) out |= Mod1Mask;
  if (mods & (GDK_SUPER_MASK | GDK_MOD4_MASK)) out |= Mod4Mask;
  return out;
}

}  // namespace

// Every field but the thread and the target is guarded by the connection's lock.
struct GlobalHotkey::Impl {
  // How often a grab looks whether the panel has the focus yet.
  static constexpr std::chrono::milliseconds focusPoll{10};

  XConn conn;
  Fd wake;  // an eventfd that ends the thread's wait
  unsigned keycode = 0;
  unsigned modifiers = 0;
  Callbacks callbacks;
  std::atomic<unsigned long> target{0};
  bool grabbed = false;
  std::chrono::steady_clock::time_point grabEnds;
  std::vector<CaughtKey> caught;
  std::vector<std::uint16_t> down;  // keys pressed during the grab, not yet released
  std::jthread thread;              // last: stops before the rest goes

  // What a pass over the connection has to report once unlocked, in order.
  struct news {
    std::vector<std::function<void()>> calls;
  };

  // Gives the keyboard back; with keep, the keys typed until the server let go are handed on.
  void endGrab(Display* d, bool keep, news& out) {
    if (!grabbed) return;
    XUngrabKeyboard(d, CurrentTime);
    // Everything typed before the server let go is on our connection once this returns.
    XSync(d, False);
    std::vector<XEvent> rest;
    while (XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      rest.push_back(ev);
    }
    for (auto& ev : rest) {
      if (!isHotkey(ev)) record(ev);
    }
    grabbed = false;
    down.clear();
    auto keys = std::exchange(caught, {});
    if (!keep) keys.clear();
    out.calls.push_back([this, keys = std::move(keys)]() mutable {
      if (callbacks.onCaught) callbacks.onCaught(std::move(keys));
    });
    // A hot-key press among the rest is handled as a press of its own.
    for (auto& ev : rest) {
      if (isHotkey(ev)) press(d, ev.xkey, out);
    }
  }

  bool isHotkey(const XEvent& ev) const {
    return ev.type == KeyPress && ev.xkey.keycode == keycode &&
           (ev.xkey.state & ~static_cast<unsigned>(LockMask | Mod2Mask)) == modifiers;
  }

  // A key typed during the grab.
  void record(const XEvent& ev) {
    if (ev.type != KeyPress && ev.type != KeyRelease) return;
    const auto code = static_cast<std::uint16_t>(ev.xkey.keycode);
    if (ev.type == KeyPress) {
      down.push_back(code);
    } else if (auto it = std::find(down.begin(), down.end(), code); it != down.end()) {
      down.erase(it);
    } else {
      return;  // the hot-key's own keys going up
    }
    caught.push_back({.press = ev.type == KeyPress,
                      .code = code,
                      .state = ev.xkey.state,
                      .time = static_cast<std::uint32_t>(ev.xkey.time)});
  }

  void press(Display* d, const XKeyEvent& key, news& out) {
    // A press during a grab hides the panel that was about to show.
    const bool hides = grabbed;
    endGrab(d, /*keep=*/false, out);
    if (!hides && callbacks.catchKeys && callbacks.catchKeys()) {
      grabbed = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync,
                              key.time) == GrabSuccess;
      grabEnds = std::chrono::steady_clock::now() + graceLimit;
    }
    // The passive grab held the keyboard still since the press: let it go on.
    XAllowEvents(d, AsyncKeyboard, key.time);
    XFlush(d);
    out.calls.push_back([this, time = static_cast<std::uint32_t>(key.time), caught = grabbed] {
      if (callbacks.onPress) callbacks.onPress(time, caught);
    });
  }

  // Whether the X focus is on the panel's window or inside it (GTK gives the focus to a child
  // window of its own).
  bool panelFocused(Display* d) {
    const unsigned long want = target.load();
    if (want == 0) return false;
    Window w = None;
    int revert = 0;
    XGetInputFocus(d, &w, &revert);
    const Window root = DefaultRootWindow(d);
    for (int depth = 0; depth < 8 && w != None && w != PointerRoot && w != root; ++depth) {
      if (w == want) return true;
      Window parentOf = None, rootOf = None;
      Window* children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(d, w, &rootOf, &parentOf, &children, &count)) return false;
      if (children) XFree(children);
      w = parentOf;
    }
    return false;
  }

  void pass(news& out) {
    Display* d = conn.Get();
    while (XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (isHotkey(ev)) {
        press(d, ev.xkey, out);
      } else if (grabbed) {
        record(ev);
      }
    }
    if (!grabbed) return;
    if (panelFocused(d)) {
      endGrab(d, /*keep=*/true, out);
    } else if (std::chrono::steady_clock::now() >= grabEnds) {
      endGrab(d, /*keep=*/false, out);
    }
  }

  void run(std::stop_token stop) {
    int xfd = -1;
    {
      auto lock = conn.Lock();
      xfd = ConnectionNumber(conn.Get());
    }
    while (!stop.stop_requested()) {
      int timeout = -1;
      {
        auto lock = conn.Lock();
        if (grabbed) timeout = static_cast<int>(focusPoll.count());
      }
      pollfd fds[] = {{.fd = xfd, .events = POLLIN, .revents = 0},
                      {.fd = wake.get(), .events = POLLIN, .revents = 0}};
      if (::poll(fds, 2, timeout) < 0 && errno != EINTR) break;
      if (stop.stop_requested()) break;
      news out;
      {
        auto lock = conn.Lock();
        pass(out);
      }
      for (auto& call : out.calls) call();
    }
  }
};

GlobalHotkey::GlobalHotkey() = default;

GlobalHotkey::~GlobalHotkey() {
  if (impl_ && impl_->thread.joinable()) {
    impl_->thread.request_stop();
    const std::uint64_t one = 1;
    (void)!::write(impl_->wake.get(), &one, sizeof one);
    impl_->thread.join();
  }
}

Status GlobalHotkey::Bind(const std::string& accelerator, Callbacks callbacks) {
  if (Status usable = HotkeyUsable(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_SESSION_TYPE"));
      !usable) {
    return usable;
  }
  if (impl_) return Fail("the hot-key is bound already");
  guint keyval = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(accelerator.c_str(), &keyval, &mods);
  if (keyval == 0) return Fail(fmt::format("cannot register {}: not a key", accelerator));

  auto impl = std::make_unique<Impl>();
  impl->wake = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!impl->wake) return Fail("hot-key: eventfd failed");
  {
    auto lock = impl->conn.Lock();
    Display* d = impl->conn.Get();
    if (!d) return Fail("global hot-keys need an X11 display");
    impl->keycode = XKeysymToKeycode(d, static_cast<KeySym>(keyval));
    impl->modifiers = xModifiers(mods);
    if (impl->keycode == 0) {
      return Fail(fmt::format("cannot register {}: no key types it", accelerator));
    }
    (void)impl->conn.TakeError();
    // The keyboard stays still from a press until we answer it (see Impl::press).
    for (unsigned locks : lockMasks) {
      XGrabKey(d, static_cast<int>(impl->keycode), impl->modifiers | locks, DefaultRootWindow(d),
               False, GrabModeAsync, GrabModeSync);
    }
    if (impl->conn.TakeError() != 0) {
      return Fail(fmt::format("cannot register {}: it is taken or not valid", accelerator));
    }
  }
  impl->callbacks = std::move(callbacks);
  Impl* raw = impl.get();
  impl->thread = std::jthread([raw](std::stop_token stop) { raw->run(std::move(stop)); });
  impl_ = std::move(impl);
  return Ok();
}

void GlobalHotkey::SetTarget(unsigned long window) {
  if (impl_) impl_->target = window;
}

namespace {

constexpr const char* hotkeyFile = "hotkey";

}  // namespace

Status PanelHotkey::bind(const std::string& text) {
  auto accelerator = Accelerator(text);
  if (!accelerator) return std::unexpected(accelerator.error());
  auto next = std::make_unique<GlobalHotkey>();
  if (Status bound = next->Bind(*accelerator, callbacks_); !bound) return bound;
  bound_ = std::move(next);
  text_ = text;
  return Ok();
}

Status PanelHotkey::Start() {
  std::lock_guard lock(mu_);
  if (data_) {
    auto saved = contrib::common::ReadRegularFile(data_->Path(hotkeyFile), 256);
    if (saved && *saved) {
      if (auto text = HotkeyText(kernel::TrimSpace(**saved)); text && bind(*text)) return Ok();
    }
  }
  return bind(HotkeyText(panelHotkey).value_or(std::string(panelHotkey)));
}

std::string PanelHotkey::Text() {
  std::lock_guard lock(mu_);
  return text_;
}

Status PanelHotkey::Change(std::string_view wanted) {
  auto text = HotkeyText(wanted);
  if (!text) return std::unexpected(text.error());
  std::lock_guard lock(mu_);
  if (*text != text_ || !bound_) {
    // Our own grab of the old key goes first: the new one may share its key.
    const std::string before = text_;
    bound_.reset();
    if (Status st = bind(*text); !st) {
      (void)bind(before);
      return st;
    }
  }
  if (!data_) return Ok();
  return contrib::common::WriteFileAtomic(data_->Path(hotkeyFile), fmt::format("{}\n", *text));
}

void PanelHotkey::SetTarget(unsigned long window) {
  std::lock_guard lock(mu_);
  if (bound_) bound_->SetTarget(window);
}

}  // namespace qev::desktop
