#include "apps/desktop/host/front_window_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

namespace qev::desktop {

namespace {

// The first 32-bit item of a property, as Xlib hands it out.
long firstItem(Display* d, ::Window w, const char* name, Atom type, bool& found) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long value = 0;
  found = false;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1, False, type, &actual, &format,
                         &count, &after, &data) == Success &&
      data) {
    if (format == 32 && count >= 1) {
      value = *reinterpret_cast<long*>(data);
      found = true;
    }
    XFree(data);
  }
  return value;
}

}  // namespace

void FrontWindowX11::Capture() {
  auto lock = x_.Lock();
  Display* d = x_.Get();
  unsigned long active = 0;
  if (d) {
    x_.TakeError();
    bool found = false;
    active = static_cast<unsigned long>(
        firstItem(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW, found));
    if (active != 0) {
      const long pid = firstItem(d, active, "_NET_WM_PID", XA_CARDINAL, found);
      if (x_.TakeError() != 0 || (found && pid == long(::getpid()))) active = 0;
    }
  }
  window_.store(active);
}

std::function<unsigned long()> CapturedWindow(std::shared_ptr<ports::Frontmost> front) {
  auto stand = std::dynamic_pointer_cast<FrontWindowX11>(std::move(front));
  if (!stand) return [] { return 0UL; };
  return [stand] { return stand->Window(); };
}

}  // namespace qev::desktop
