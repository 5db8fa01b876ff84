#include "apps/desktop/ui/rendering.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace qev::desktop {

bool SoftwareRendering(const RenderingProbe& probe) {
  const std::string& forced = probe.libglAlwaysSoftware;
  if (!forced.empty() && forced != "0" && forced != "false") return true;
  return probe.renderNode.empty() || !probe.dri3;
}

std::optional<bool> DrawWithGPU(bool software, bool composited, bool atStart, bool onCPU) {
  if (!software) return std::nullopt;
  return composited && (atStart || !onCPU);
}

std::vector<std::pair<std::string, std::string>> CpuOnlyVariables(const RenderingProbe& probe) {
  return {
      {"GDK_GL", "disable"},
      {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
      // Without a render node there is no device to name; nothing opens it with the DMA-BUF
      // renderer off.
      {"WEBKIT_WEB_RENDER_DEVICE_FILE", probe.renderNode.empty() ? "/dev/null" : probe.renderNode},
  };
}

CpuOnlyEnvironment::CpuOnlyEnvironment(const RenderingProbe& probe) {
  for (const auto& [name, value] : CpuOnlyVariables(probe)) {
    if (std::getenv(name.c_str())) continue;
    if (::setenv(name.c_str(), value.c_str(), 0) == 0) set_.push_back(name);
  }
}

CpuOnlyEnvironment::~CpuOnlyEnvironment() {
  for (const std::string& name : set_) ::unsetenv(name.c_str());
}

namespace {

std::string renderNode() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with("renderD") && ::access(it->path().c_str(), R_OK | W_OK) == 0) {
      return it->path().string();
    }
  }
  return "";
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
  probe.renderNode = renderNode();
  probe.dri3 = !probe.renderNode.empty() && hasDri3();
  return probe;
}

}  // namespace qev::desktop
