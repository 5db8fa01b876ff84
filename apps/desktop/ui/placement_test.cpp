#include "apps/desktop/ui/placement.h"

#include <gtest/gtest.h>

namespace qev::desktop {
namespace {

TEST(CentredOn, CentresTheWindowAndKeepsItsCornerOnTheMonitor) {
  struct Case {
    const char* what;
    PlacementRect area;
    int w, h;
    int wantX, wantY;
  };
  const Case cases[] = {
      {"1280 x 800, or 2560 x 1600 at twice the scale", {0, 0, 1280, 800}, 680, 520, 300, 140},
      {"the second monitor, beside a scaled one", {1280, 0, 960, 540}, 680, 520, 1420, 10},
      {"a monitor above and left of the first", {-1920, -1080, 1920, 1080}, 680, 520, -1300, -800},
      {"an odd leftover rounds down", {0, 0, 681, 521}, 680, 520, 0, 0},
      {"1280 x 800 at twice the scale: narrower than the panel", {0, 0, 640, 400}, 680, 520, 0, 0},
      {"the same, on the right monitor", {640, 0, 640, 400}, 680, 520, 640, 0},
  };
  for (const Case& c : cases) {
    const PlacementRect at = CentredOn(c.area, c.w, c.h);
    EXPECT_EQ(at.x, c.wantX) << c.what;
    EXPECT_EQ(at.y, c.wantY) << c.what;
    EXPECT_EQ(at.width, c.w) << c.what;
    EXPECT_EQ(at.height, c.h) << c.what;
  }
}

}  // namespace
}  // namespace qev::desktop
