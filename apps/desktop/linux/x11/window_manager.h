#pragma once

// Places the window that was in front when the panel was shown, through the window manager's
// EWMH requests on X11.

#include <functional>
#include <memory>

#include "apps/desktop/linux/x11/connection.h"
#include "contrib/windows/windows.h"

namespace qev::desktop {

class WindowMgr final : public contrib::windows::Manager {
 public:
  // frontWindow answers the X window captured when the panel was last shown, 0 for none.
  explicit WindowMgr(std::function<unsigned long()> frontWindow) : front_(std::move(frontWindow)) {}

  // Un-maximises the window, then gives its frame (the window manager's decorations included)
  // the layout's place within the work area of its monitor; "maximize" asks the window manager
  // to maximise it both ways. No window, an unknown layout or no X11 is an error.
  Status Apply(const contrib::windows::Layout& layout) override;

 private:
  std::function<unsigned long()> front_;
  XConn x_;
};

}  // namespace qev::desktop
