#include "apps/desktop/shell/rendering.h"

#include <gtest/gtest.h>

namespace qev::desktop {
namespace {

TEST(SoftwareRendering, OnlyWithoutAGpuOrWhenAskedFor) {
  struct Case {
    RenderingProbe probe;
    bool software;
  };
  const Case cases[] = {
      {{"", true, true}, false},       // a GPU the X server renders with
      {{"", false, true}, true},       // no render node this user may open
      {{"", true, false}, true},       // Xvfb or a VNC server on a machine with a GPU
      {{"", false, false}, true},      // no GPU at all
      {{"1", true, true}, true},       // the user asks Mesa for software
      {{"true", true, true}, true},    //
      {{"0", true, true}, false},      // explicitly not
      {{"false", true, true}, false},  //
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SoftwareRendering(c.probe), c.software)
        << "LIBGL_ALWAYS_SOFTWARE=" << c.probe.libglAlwaysSoftware
        << " renderNode=" << c.probe.renderNode << " dri3=" << c.probe.dri3;
  }
}

}  // namespace
}  // namespace qev::desktop
