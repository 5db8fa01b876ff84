#include "apps/desktop/shell/rendering.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace qev::desktop {

bool SoftwareRendering(const RenderingProbe& probe) {
  const std::string& forced = probe.libglAlwaysSoftware;
  if (!forced.empty() && forced != "0" && forced != "false") return true;
  return !probe.renderNode || !probe.dri3;
}

namespace {

bool hasRenderNode() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with("renderD") && ::access(it->path().c_str(), R_OK | W_OK) == 0) {
      return true;
    }
  }
  return false;
}

bool hasDri3() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return false;
  int opcode = 0, event = 0, error = 0;
  const bool found = XQueryExtension(dpy, "DRI3", &opcode, &event, &error);
  XCloseDisplay(dpy);
  return found;
}

}  // namespace

RenderingProbe ProbeRendering() {
  RenderingProbe probe;
  if (const char* v = std::getenv("LIBGL_ALWAYS_SOFTWARE")) probe.libglAlwaysSoftware = v;
  probe.renderNode = hasRenderNode();
  probe.dri3 = probe.renderNode && hasDri3();
  return probe;
}

}  // namespace qev::desktop
