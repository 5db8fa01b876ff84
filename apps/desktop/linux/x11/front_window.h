#pragma once

// The window in front before the panel showed, through the window manager's EWMH hints, and
// paste into it through XTest. Xlib stays in the .cpp: its macros clash with our names.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "ports/host.h"

typedef struct _GtkWindow GtkWindow;

namespace qev::desktop {

// The X11 window id of a GTK window; 0 while it has none. GTK thread.
unsigned long WindowID(GtkWindow* window);

class X11Frontmost final : public ports::Frontmost {
 public:
  // ownWindow answers the panel's window id (0 while it has none), on the GTK thread.
  explicit X11Frontmost(std::function<unsigned long()> ownWindow) : own_(std::move(ownWindow)) {}

  // Remembers the active window unless it is the panel (then the earlier one stays).
  void Capture() override;
  // Activates the remembered window again.
  void Restore() override;
  // Ctrl+V to the remembered window once it is active (waiting a bounded time for that).
  void SynthesizePaste() override;

  // The remembered window's id, 0 for none. Any thread.
  unsigned long Captured() const { return captured_.load(); }

 private:
  std::function<unsigned long()> own_;
  std::atomic<unsigned long> captured_{0};
};

// What the window-layout applier places: the window front captured when it is the X11 service,
// otherwise always none (0).
std::function<unsigned long()> CapturedWindow(std::shared_ptr<ports::Frontmost> front);

}  // namespace qev::desktop
