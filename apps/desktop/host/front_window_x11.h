#pragma once

// Stand-in for the desktop's front-application service until it lands: remembers the X window
// that was active when the panel was shown, for the window-layout applier. Restore and paste
// do nothing, as with the in-memory service it replaces.

#include <atomic>
#include <functional>
#include <memory>

#include "apps/desktop/host/x11_conn.h"
#include "ports/host.h"

namespace qev::desktop {

class FrontWindowX11 final : public ports::Frontmost {
 public:
  // Reads _NET_ACTIVE_WINDOW; a window of this process (the panel) is never taken.
  void Capture() override;
  void Restore() override {}
  void SynthesizePaste() override {}
  // The captured window, 0 for none.
  unsigned long Window() const { return window_.load(); }

 private:
  XConn x_;
  std::atomic<unsigned long> window_{0};
};

// The captured window of front, when it is the stand-in; otherwise always 0.
std::function<unsigned long()> CapturedWindow(std::shared_ptr<ports::Frontmost> front);

}  // namespace qev::desktop
