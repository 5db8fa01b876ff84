#include "apps/desktop/linux/x11/connection.h"

#include <map>

#include <X11/Xlib.h>

namespace qev::desktop {

namespace {

// Xlib has one error handler per process. Ours records errors of our own connections and hands
// every other one to the handler that was there before (GDK's, in the program).
std::mutex registryMu;
std::map<Display*, int>* errors = nullptr;  // first error code per connection of ours
XErrorHandler previous = nullptr;

int onError(Display* d, XErrorEvent* e) {
  {
    std::lock_guard lock(registryMu);
    if (errors) {
      if (auto it = errors->find(d); it != errors->end()) {
        if (it->second == 0) it->second = e->error_code;
        return 0;
      }
    }
  }
  return previous ? previous(d, e) : 0;
}

void registerDisplay(Display* d) {
  std::lock_guard lock(registryMu);
  if (!errors) {
    errors = new std::map<Display*, int>();  // lives as long as the handler may run
    previous = XSetErrorHandler(onError);
  }
  (*errors)[d] = 0;
}

void unregisterDisplay(Display* d) {
  std::lock_guard lock(registryMu);
  if (errors) errors->erase(d);
}

}  // namespace

XConn::XConn() = default;

XConn::~XConn() {
  if (display_) {
    XCloseDisplay(display_);
    unregisterDisplay(display_);
  }
}

_XDisplay* XConn::Get() {
  if (!tried_) {
    tried_ = true;
    display_ = XOpenDisplay(nullptr);
    if (display_) registerDisplay(display_);
  }
  return display_;
}

int XConn::TakeError() {
  if (!display_) return 0;
  XSync(display_, False);
  std::lock_guard lock(registryMu);
  int code = 0;
  if (auto it = errors->find(display_); it != errors->end()) std::swap(code, it->second);
  return code;
}

std::vector<long> PropertyLongs(Display* d, unsigned long window, const char* name,
                                unsigned long type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> out;
  if (XGetWindowProperty(d, window, XInternAtom(d, name, False), 0, 4096, False, type, &actual,
                         &format, &count, &after, &data) == Success &&
      data) {
    if (format == 32) {
      auto* values = reinterpret_cast<long*>(data);  // Xlib hands 32-bit items out as longs
      out.assign(values, values + count);
    }
    XFree(data);
  }
  return out;
}

}  // namespace qev::desktop
