#pragma once

// GTK on the display, opened the way the panel needs it, and its loop. The thread that opens
// it is the GTK thread from then on.

#include <functional>
#include <memory>
#include <optional>

#include "apps/desktop/ui/rendering.h"
#include "kernel/error.h"

namespace qev::desktop {

class Toolkit {
 public:
  // Decides first whether the panel draws without the GPU (drawing on the CPU keeps OpenGL out
  // of the process), then opens the display, on X11: global hot-keys and window placement need
  // it, and a Wayland session runs us through XWayland. An error without a display.
  static Expected<std::unique_ptr<Toolkit>> Open(int& argc, char**& argv);
  ~Toolkit() = default;
  Toolkit(const Toolkit&) = delete;
  Toolkit& operator=(const Toolkit&) = delete;

  bool SoftwareRendering() const { return softwareRendering_; }
  // GTK and WebKit have read the rendering variables (the panel's web view exists): the
  // programs started from here on never see them.
  void ForgetRenderingVariables() { cpuOnly_.reset(); }

  // Runs the loop until SIGINT, SIGTERM, SIGHUP (the terminal it was started from closed) or
  // Quit; started runs once the loop has started.
  void Run(std::function<void()> started);
  // Any thread: ends the loop.
  static void Quit();

 private:
  Toolkit() = default;

  bool softwareRendering_ = false;
  std::optional<CpuOnlyEnvironment> cpuOnly_;
};

}  // namespace qev::desktop
