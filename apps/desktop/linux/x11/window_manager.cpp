#include "apps/desktop/linux/x11/window_manager.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "apps/desktop/linux/x11/connection.h"
#include "apps/desktop/linux/x11/window_layout.h"

// Xlib comes last: it defines macros (Status, None, True...) that would rewrite our headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#undef Status

namespace qev::desktop {

namespace {

void sendMessage(Display* d, Window w, const char* type, std::vector<long> data) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, type, False);
  e.xclient.format = 32;
  for (std::size_t i = 0; i < data.size() && i < 5; ++i) e.xclient.data.l[i] = data[i];
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

bool maximized(Display* d, Window w) {
  const Atom vert = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False);
  const Atom horz = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
  for (long s : PropertyLongs(d, w, "_NET_WM_STATE", XA_ATOM)) {
    if (Atom(s) == vert || Atom(s) == horz) return true;
  }
  return false;
}

// _NET_WM_STATE actions.
constexpr long stateRemove = 0, stateAdd = 1;
// Requests on behalf of the user, as a pager or tool like ours sends them.
constexpr long sourcePager = 2;

void setMaximized(Display* d, Window w, long action) {
  sendMessage(d, w, "_NET_WM_STATE",
              {action, long(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
               long(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False)), sourcePager});
}

// The usable area of each monitor, ordered left to right, then top to bottom.
std::vector<Rect> workAreas(Display* d) {
  Window root = DefaultRootWindow(d);
  std::vector<Rect> monitors;
  int n = 0;
  if (XRRMonitorInfo* info = XRRGetMonitors(d, root, True, &n)) {
    for (int i = 0; i < n; ++i) {
      monitors.push_back({info[i].x, info[i].y, info[i].width, info[i].height});
    }
    XRRFreeMonitors(info);
  }
  if (monitors.empty()) {
    monitors.push_back(
        {0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))});
  }
  std::sort(monitors.begin(), monitors.end(),
            [](const Rect& a, const Rect& b) { return a.X != b.X ? a.X < b.X : a.Y < b.Y; });

  // The work area is given per desktop, over the whole screen: clipped to each monitor.
  auto desktop = PropertyLongs(d, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
  auto areas = PropertyLongs(d, root, "_NET_WORKAREA", XA_CARDINAL);
  const std::size_t at = desktop.empty() ? 0 : std::size_t(desktop[0]) * 4;
  if (at + 4 <= areas.size()) {
    const Rect work{int(areas[at]), int(areas[at + 1]), int(areas[at + 2]), int(areas[at + 3])};
    for (auto& m : monitors) {
      if (Rect clipped = Intersect(m, work); clipped.W > 0 && clipped.H > 0) m = clipped;
    }
  }
  return monitors;
}

bool supported(Display* d, const char* name) {
  const Atom want = XInternAtom(d, name, False);
  for (long a : PropertyLongs(d, DefaultRootWindow(d), "_NET_SUPPORTED", XA_ATOM)) {
    if (Atom(a) == want) return true;
  }
  return false;
}

}  // namespace

Status WindowMgr::Apply(const contrib::windows::Layout& layout) {
  // An unknown layout fails before anything is touched.
  if (auto known = LayoutFrame(layout, {}, {Rect{0, 0, 1, 1}}); !known)
    return Fail(known.error().message);
  const Window w = front_ ? front_() : 0;
  if (w == 0) return Fail("windows: no window was in front");

  auto lock = x_.Lock();
  Display* d = x_.Get();
  if (!d) return Fail("windows: no X11 display");
  x_.TakeError();
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(d, w, &attrs) || x_.TakeError() != 0) {
    return Fail("windows: the window in front is gone");
  }

  // A maximised window ignores moves; the window manager drops the state first. It answers
  // quickly, but asynchronously: the size it restores is what "center" keeps, and its
  // decorations usually change with the state, a moment after the state itself.
  if (maximized(d, w)) {
    const auto before = PropertyLongs(d, w, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    setMaximized(d, w, stateRemove);
    XSync(d, False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while ((maximized(d, w) || PropertyLongs(d, w, "_NET_FRAME_EXTENTS", XA_CARDINAL) == before) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    XGetWindowAttributes(d, w, &attrs);
  }
  if (layout == "maximize") {
    setMaximized(d, w, stateAdd);
    if (x_.TakeError() != 0) return Fail("windows: the window manager refused the request");
    return Ok();
  }

  // The frame: the client's place on the root window widened by the decorations.
  int cx = 0, cy = 0;
  Window child = None;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &cx, &cy, &child);
  auto ext = PropertyLongs(d, w, "_NET_FRAME_EXTENTS", XA_CARDINAL);  // left, right, top, bottom
  if (ext.size() < 4) ext.assign(4, 0);
  const Rect frame{cx - int(ext[0]), cy - int(ext[2]), attrs.width + int(ext[0] + ext[1]),
                   attrs.height + int(ext[2] + ext[3])};
  auto target = LayoutFrame(layout, frame, workAreas(d));
  if (!target) return Fail(target.error().message);

  const int x = target->X + int(ext[0]), y = target->Y + int(ext[2]);
  const int width = std::max(1, target->W - int(ext[0] + ext[1]));
  const int height = std::max(1, target->H - int(ext[2] + ext[3]));
  if (supported(d, "_NET_MOVERESIZE_WINDOW")) {
    // Static gravity: x and y are where the client itself goes, decorations around it.
    constexpr long flags =
        StaticGravity | (1L << 8) | (1L << 9) | (1L << 10) | (1L << 11) | (sourcePager << 12);
    sendMessage(d, w, "_NET_MOVERESIZE_WINDOW", {flags, x, y, width, height});
  } else {
    XMoveResizeWindow(d, w, target->X, target->Y, unsigned(width), unsigned(height));
  }
  if (x_.TakeError() != 0) return Fail("windows: the window could not be placed");
  return Ok();
}

}  // namespace qev::desktop
