#pragma once

// Whether the panel draws without the GPU. Where OpenGL is only Mesa's software rasteriser (an X
// server without direct rendering such as Xvfb or a VNC server, or a machine without a GPU),
// WebKit's GPU compositing costs the web process about 60 MB and delays the first paint by about
// a second, while a panel this small paints quickly on the CPU (the shell decides where it may).
// With a GPU, WebKit keeps its default.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qev::desktop {

struct RenderingProbe {
  std::string libglAlwaysSoftware;  // the environment's LIBGL_ALWAYS_SOFTWARE, empty when unset
  std::string renderNode;           // a DRM render node this user may open, empty when none
  bool dri3 = false;                // the X server offers direct rendering (DRI3)
};

bool SoftwareRendering(const RenderingProbe& probe);

// Looks at the environment, /dev/dri and, over a short X connection of its own, the display
// named by DISPLAY.
RenderingProbe ProbeRendering();

// Where the panel draws on the CPU, the program itself needs no OpenGL, yet GTK looks at the GL
// visuals when it opens the display and WebKit asks EGL for the render device when it makes the
// web view: each loads Mesa's driver and LLVM (about 10 MB of the program's own memory). These
// variables keep both from doing so: GTK's GL off, WebKit's DMA-BUF renderer off (the web view
// draws into shared memory, with or without a compositor) and the render device named.
std::vector<std::pair<std::string, std::string>> CpuOnlyVariables(const RenderingProbe& probe);

// Sets those variables the user has not set, for as long as it lives. GTK reads its own when the
// display opens and WebKit its own when the first web view is made, so it can end right after:
// the variables are taken back, and programs started from the launcher never inherit them.
// Environment changes are not thread-safe: make it before any thread starts.
class CpuOnlyEnvironment {
 public:
  explicit CpuOnlyEnvironment(const RenderingProbe& probe);
  ~CpuOnlyEnvironment();
  CpuOnlyEnvironment(const CpuOnlyEnvironment&) = delete;
  CpuOnlyEnvironment& operator=(const CpuOnlyEnvironment&) = delete;

 private:
  std::vector<std::string> set_;  // the names this one set
};

// Where the panel may draw on the CPU (software), whether the web view draws with the GPU; none
// where it may not, and WebKit keeps its default. Drawing on the CPU leaves old pixels wherever
// the page turns transparent, so it is used only where nothing shows through the window: the
// web view paints its background black and the window is shaped to the card. A compositor
// present at start brings the GPU and a transparent background. One arriving later finds the
// program without OpenGL (see CpuOnlyEnvironment), where WebKit cannot take up the GPU: a view
// drawing on the CPU (onCPU) goes on doing so.
std::optional<bool> DrawWithGPU(bool software, bool composited, bool atStart, bool onCPU);

}  // namespace qev::desktop
