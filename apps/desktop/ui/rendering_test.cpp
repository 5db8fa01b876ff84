#include "apps/desktop/ui/rendering.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace qev::desktop {
namespace {

constexpr const char* gpu = "/dev/dri/renderD128";

TEST(SoftwareRendering, OnlyWithoutAGpuOrWhenAskedFor) {
  struct Case {
    RenderingProbe probe;
    bool software;
  };
  const Case cases[] = {
      {{"", gpu, true}, false},       // a GPU the X server renders with
      {{"", "", true}, true},         // no render node this user may open
      {{"", gpu, false}, true},       // Xvfb or a VNC server on a machine with a GPU
      {{"", "", false}, true},        // no GPU at all
      {{"1", gpu, true}, true},       // the user asks Mesa for software
      {{"true", gpu, true}, true},    //
      {{"0", gpu, true}, false},      // explicitly not
      {{"false", gpu, true}, false},  //
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SoftwareRendering(c.probe), c.software)
        << "LIBGL_ALWAYS_SOFTWARE=" << c.probe.libglAlwaysSoftware
        << " renderNode=" << c.probe.renderNode << " dri3=" << c.probe.dri3;
  }
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "(unset)";
}

// The program's own settings stay its own: what the user set is kept, what it set is taken back.
TEST(CpuOnlyEnvironment, SetsWhatTheUserDidNotAndTakesItBack) {
  ::unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  ::unsetenv("WEBKIT_WEB_RENDER_DEVICE_FILE");
  ::setenv("GDK_GL", "always", 1);
  {
    CpuOnlyEnvironment cpuOnly(RenderingProbe{.renderNode = gpu});
    EXPECT_EQ(env("GDK_GL"), "always");
    EXPECT_EQ(env("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
    EXPECT_EQ(env("WEBKIT_WEB_RENDER_DEVICE_FILE"), gpu);
  }
  EXPECT_EQ(env("GDK_GL"), "always");
  EXPECT_EQ(env("WEBKIT_DISABLE_DMABUF_RENDERER"), "(unset)");
  EXPECT_EQ(env("WEBKIT_WEB_RENDER_DEVICE_FILE"), "(unset)");
  ::unsetenv("GDK_GL");
  {
    CpuOnlyEnvironment cpuOnly(RenderingProbe{});
    EXPECT_EQ(env("GDK_GL"), "disable");
    EXPECT_EQ(env("WEBKIT_WEB_RENDER_DEVICE_FILE"), "/dev/null");
  }
  EXPECT_EQ(env("GDK_GL"), "(unset)");
}

TEST(DrawWithGPU, OnlyWhereACompositorBlendsAndNeverBackFromTheCPU) {
  struct Case {
    const char* name;
    bool software, composited, atStart, onCPU;
    std::optional<bool> want;
  } cases[] = {
      {"a GPU: WebKit's default", false, false, true, false, std::nullopt},
      {"a GPU, later", false, true, false, true, std::nullopt},
      {"composited at start", true, true, true, false, true},
      {"no compositor at start", true, false, true, false, false},
      {"a compositor arrives while drawing on the CPU", true, true, false, true, false},
      {"the compositor comes back to a view on the GPU", true, true, false, false, true},
      {"the compositor leaves", true, false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DrawWithGPU(c.software, c.composited, c.atStart, c.onCPU), c.want) << c.name;
  }
}

}  // namespace
}  // namespace qev::desktop
