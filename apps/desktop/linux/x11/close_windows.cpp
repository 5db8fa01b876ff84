#include "apps/desktop/linux/x11/close_windows.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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

// A window's WM_CLASS: its instance name and its class, either empty when unset.
struct windowClass {
  std::string name, cls;
};

windowClass classOf(Display* d, ::Window w) {
  XClassHint hint{};
  if (!XGetClassHint(d, w, &hint)) return {};
  windowClass out{hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return out;
}

bool fileManager(const windowClass& c) {
  for (const std::string* part : {&c.name, &c.cls}) {
    const std::string name = kernel::Lower(*part);
    if (std::find(fileManagers.begin(), fileManagers.end(), name) != fileManagers.end()) {
      return true;
    }
  }
  return false;
}

std::string title(Display* d, ::Window w) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 256, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after,
                         &data) == Success &&
      data && format == 8) {
    out.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data) XFree(data);
  return out;
}

bool desktopPart(Display* d, ::Window w) {
  const Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
  const Atom desk = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
  for (long t : PropertyLongs(d, w, "_NET_WM_WINDOW_TYPE", XA_ATOM)) {
    if (Atom(t) == dock || Atom(t) == desk) return true;
  }
  return false;
}

// The managed windows of other applications that "Quit All Apps" closes, each with its class.
std::vector<std::pair<::Window, windowClass>> others(Display* d) {
  std::vector<std::pair<::Window, windowClass>> out;
  const ::Window root = DefaultRootWindow(d);
  const long self = ::getpid();
  for (long w : PropertyLongs(d, root, "_NET_CLIENT_LIST", XA_WINDOW)) {
    const auto win = static_cast<::Window>(w);
    const auto pid = PropertyLongs(d, win, "_NET_WM_PID", XA_CARDINAL);
    if (!pid.empty() && pid[0] == self) continue;
    windowClass c = classOf(d, win);
    if (fileManager(c) || desktopPart(d, win)) continue;
    out.emplace_back(win, std::move(c));
  }
  return out;
}

Expected<std::vector<std::string>> openOthers(XConn& x) {
  auto lock = x.Lock();
  Display* d = x.Get();
  if (!d) return Fail("quit all apps: no X display");
  x.TakeError();
  std::vector<std::string> apps;
  for (const auto& [win, c] : others(d)) {
    std::string name = !c.cls.empty() ? c.cls : !c.name.empty() ? c.name : title(d, win);
    if (name.empty()) name = "An application";
    if (std::find(apps.begin(), apps.end(), name) == apps.end()) apps.push_back(std::move(name));
  }
  // A window that went away while it was read is no failure.
  x.TakeError();
  return apps;
}

Status closeOthers(XConn& x) {
  auto lock = x.Lock();
  Display* d = x.Get();
  if (!d) return Fail("quit all apps: no X display");
  x.TakeError();
  const ::Window root = DefaultRootWindow(d);
  const Atom close = XInternAtom(d, "_NET_CLOSE_WINDOW", False);
  for (const auto& [win, c] : others(d)) {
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

OtherWindows OtherWindowsX11() {
  auto x = std::make_shared<XConn>();
  return {.close = [x] { return closeOthers(*x); }, .open = [x] { return openOthers(*x); }};
}

}  // namespace qev::desktop
