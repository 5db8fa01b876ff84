#pragma once

// A connection of our own to the X server for the desktop services that talk to other
// applications' windows. Xlib is kept to the .cpp files of this folder: its macros clash with
// our names.

#include <memory>
#include <mutex>
#include <vector>

struct _XDisplay;

namespace qev::desktop {

class XConn {
 public:
  XConn();
  ~XConn();
  XConn(const XConn&) = delete;
  XConn& operator=(const XConn&) = delete;

  // The display, opened at first use; null without X11. Hold Lock() while using it.
  _XDisplay* Get();
  std::unique_lock<std::mutex> Lock() { return std::unique_lock(mu_); }
  // Waits for the server to answer everything sent so far, then returns the first error code
  // it reported since the last call (0 for none). Errors on this connection never end the
  // process, as Xlib's default handler would.
  int TakeError();

 private:
  std::mutex mu_;
  _XDisplay* display_ = nullptr;
  bool tried_ = false;
};

// The 32-bit items (CARDINAL, WINDOW, ATOM) of a window's property; empty when it is missing or
// of another format. type is the property's Atom, window an X window id.
std::vector<long> PropertyLongs(_XDisplay* d, unsigned long window, const char* name,
                                unsigned long type);

}  // namespace qev::desktop
