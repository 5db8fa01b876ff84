#pragma once

// Whether the panel draws without the GPU. Where OpenGL is only Mesa's software rasteriser (an X
// server without direct rendering such as Xvfb or a VNC server, or a machine without a GPU),
// WebKit's GPU compositing costs the web process about 60 MB and delays the first paint by about
// a second, while a panel this small paints quickly on the CPU (the shell decides where it may).
// With a GPU, WebKit keeps its default.

#include <string>

namespace qev::desktop {

struct RenderingProbe {
  std::string libglAlwaysSoftware;  // the environment's LIBGL_ALWAYS_SOFTWARE, empty when unset
  bool renderNode = false;          // a DRM render node this user may open
  bool dri3 = false;                // the X server offers direct rendering (DRI3)
};

bool SoftwareRendering(const RenderingProbe& probe);

// Looks at the environment, /dev/dri and, over a short X connection of its own, the display
// named by DISPLAY.
RenderingProbe ProbeRendering();

}  // namespace qev::desktop
