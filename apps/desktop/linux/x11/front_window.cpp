#include "apps/desktop/linux/x11/front_window.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <thread>

#include "apps/desktop/linux/ui_thread/gtk_thread.h"
#include "contrib/common/log.h"

namespace qev::desktop {

namespace {

using namespace std::chrono_literals;

constexpr auto gtkLimit = 500ms;
constexpr auto activationLimit = 500ms;

// The X display GTK runs on; none (logged once) without X11.
Display* xDisplay() {
  GdkDisplay* d = gdk_display_get_default();
  if (d && GDK_IS_X11_DISPLAY(d)) return gdk_x11_display_get_xdisplay(d);
  static std::once_flag once;
  std::call_once(once, [] {
    contrib::common::Log(
        "frontmost: no X11 display; the front window is not tracked and paste "
        "does not type");
  });
  return nullptr;
}

// A window property of one CARDINAL or WINDOW value; 0 when absent or when the window is gone.
unsigned long longProperty(Display* dpy, Window w, const char* name, Atom type) {
  GdkDisplay* gdk = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk);
  Atom actual = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  unsigned long value = 0;
  if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1, False, type, &actual, &format,
                         &n, &after, &data) == Success &&
      data && n == 1 && format == 32) {
    value = reinterpret_cast<unsigned long*>(data)[0];
  }
  if (data) XFree(data);
  gdk_x11_display_error_trap_pop_ignored(gdk);
  return value;
}

unsigned long activeWindow(Display* dpy) {
  return longProperty(dpy, DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW", XA_WINDOW);
}

bool ours(Display* dpy, unsigned long w, unsigned long panel) {
  if (w == panel) return true;
  return longProperty(dpy, w, "_NET_WM_PID", XA_CARDINAL) == static_cast<unsigned long>(::getpid());
}

// The server's time from a property change on the panel, a stamp the window manager accepts as
// recent for a focus change; 0 (current time) when the panel has no window yet.
Time serverTime(unsigned long panel) {
  GdkDisplay* gdk = gdk_display_get_default();
  if (!panel) return CurrentTime;
  GdkWindow* w = gdk_x11_window_lookup_for_display(gdk, panel);
  return w ? gdk_x11_get_server_time(w) : CurrentTime;
}

void activate(Display* dpy, unsigned long w, unsigned long panel) {
  GdkDisplay* gdk = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.serial = 0;
  e.xclient.send_event = True;
  e.xclient.display = dpy;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // from a pager: the user asked for it
  e.xclient.data.l[1] = static_cast<long>(serverTime(panel));
  e.xclient.data.l[2] = 0;
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &e);
  XFlush(dpy);
  gdk_x11_display_error_trap_pop_ignored(gdk);
}

bool pasteKeys(Display* dpy) {
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(dpy, &event, &error, &major, &minor)) return false;
  const KeyCode ctrl = XKeysymToKeycode(dpy, XK_Control_L);
  const KeyCode v = XKeysymToKeycode(dpy, XK_v);
  if (!ctrl || !v) return false;
  XTestFakeKeyEvent(dpy, ctrl, True, CurrentTime);
  XTestFakeKeyEvent(dpy, v, True, CurrentTime);
  XTestFakeKeyEvent(dpy, v, False, CurrentTime);
  XTestFakeKeyEvent(dpy, ctrl, False, CurrentTime);
  XFlush(dpy);
  return true;
}

}  // namespace

unsigned long WindowID(GtkWindow* window) {
  GdkWindow* native = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  return native && GDK_IS_X11_WINDOW(native) ? GDK_WINDOW_XID(native) : 0;
}

void X11Frontmost::Capture() {
  auto found = Invoke<unsigned long>(
      [this]() -> unsigned long {
        Display* dpy = xDisplay();
        if (!dpy) return 0;
        const unsigned long w = activeWindow(dpy);
        if (!w || ours(dpy, w, own_ ? own_() : 0)) return captured_.load();
        return w;
      },
      gtkLimit);
  if (found) captured_.store(*found);
}

void X11Frontmost::Restore() {
  const unsigned long w = captured_.load();
  if (!w) return;
  (void)Invoke(
      [this, w] {
        Display* dpy = xDisplay();
        if (dpy) activate(dpy, w, own_ ? own_() : 0);
      },
      gtkLimit);
}

void X11Frontmost::SynthesizePaste() {
  const unsigned long w = captured_.load();
  // The keys go wherever the focus is: give the window manager a moment to activate the
  // window first, and type nothing into a window other than the one in front before.
  const auto deadline = std::chrono::steady_clock::now() + activationLimit;
  for (;;) {
    auto front = Invoke<unsigned long>(
        [] {
          Display* dpy = xDisplay();
          return dpy ? activeWindow(dpy) : 0UL;
        },
        gtkLimit);
    if (!front) return;
    if (!w || *front == w) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      contrib::common::Log("frontmost: the window in front did not come back; nothing pasted");
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
  (void)Invoke(
      [] {
        Display* dpy = xDisplay();
        if (dpy && !pasteKeys(dpy)) contrib::common::Log("frontmost: XTest is not available");
      },
      gtkLimit);
}

std::function<unsigned long()> CapturedWindow(std::shared_ptr<ports::Frontmost> front) {
  auto x11 = std::dynamic_pointer_cast<X11Frontmost>(std::move(front));
  if (!x11) return [] { return 0UL; };
  return [x11] { return x11->Captured(); };
}

}  // namespace qev::desktop
