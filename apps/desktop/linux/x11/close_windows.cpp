#include "apps/desktop/linux/x11/close_windows.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/linux/x11/connection.h"
#include "kernel/text.h"

// Xlib comes last: its macros would rewrite our names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace qev::desktop {

namespace {

// Window classes (lower-cased) of the file managers, which stay open like Finder does.
constexpr std::array<std::string_view, 7> fileManagers = {
    "org.gnome.nautilus", "nautilus", "nemo", "thunar", "pcmanfm", "caja", "dolphin"};

bool fileManager(Display* d, ::Window w) {
  XClassHint hint{};
  if (!XGetClassHint(d, w, &hint)) return false;
  bool found = false;
  for (const char* part : {hint.res_name, hint.res_class}) {
    if (!part) continue;
    const std::string name = kernel::Lower(part);
    found =
        found || std::find(fileManagers.begin(), fileManagers.end(), name) != fileManagers.end();
  }
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return found;
}

bool desktopPart(Display* d, ::Window w) {
  const Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
  const Atom desk = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
  for (long t : PropertyLongs(d, w, "_NET_WM_WINDOW_TYPE", XA_ATOM)) {
    if (Atom(t) == dock || Atom(t) == desk) return true;
  }
  return false;
}

Status closeOthers(XConn& x) {
  auto lock = x.Lock();
  Display* d = x.Get();
  if (!d) return Fail("quit all apps: no X display");
  x.TakeError();
  const ::Window root = DefaultRootWindow(d);
  const long self = ::getpid();
  const Atom close = XInternAtom(d, "_NET_CLOSE_WINDOW", False);
  for (long w : PropertyLongs(d, root, "_NET_CLIENT_LIST", XA_WINDOW)) {
    const auto win = static_cast<::Window>(w);
    const auto pid = PropertyLongs(d, win, "_NET_WM_PID", XA_CARDINAL);
    if (!pid.empty() && pid[0] == self) continue;
    if (fileManager(d, win) || desktopPart(d, win)) continue;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = win;
    e.xclient.message_type = close;
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = 2;  // on behalf of the user, as a pager asks
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  }
  // A window that went away meanwhile is no failure.
  x.TakeError();
  return Ok();
}

}  // namespace

std::function<Status()> CloseOtherWindowsX11() {
  auto x = std::make_shared<XConn>();
  return [x] { return closeOthers(*x); };
}

}  // namespace qev::desktop
