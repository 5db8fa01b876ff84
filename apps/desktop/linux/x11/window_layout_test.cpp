#include "apps/desktop/linux/x11/window_layout.h"

#include <gtest/gtest.h>

#include "apps/desktop/linux/x11/window_manager.h"

namespace qev::desktop {
namespace {

TEST(WindowLayout, EachLayoutOnOneWorkArea) {
  // A work area that does not start at the origin and does not divide evenly.
  const Rect work{10, 30, 1001, 700};
  const Rect frame{100, 100, 400, 300};
  struct Case {
    std::string layout;
    Rect want;
  } cases[] = {
      {"maximize", work},
      {"center", {10 + 300, 30 + 200, 400, 300}},
      {"leftHalf", {10, 30, 500, 700}},
      {"rightHalf", {510, 30, 501, 700}},
      {"topHalf", {10, 30, 1001, 350}},
      {"bottomHalf", {10, 380, 1001, 350}},
      {"topLeft", {10, 30, 500, 350}},
      {"topRight", {510, 30, 501, 350}},
      {"bottomLeft", {10, 380, 500, 350}},
      {"bottomRight", {510, 380, 501, 350}},
      {"leftThird", {10, 30, 333, 700}},
      {"centerThird", {343, 30, 334, 700}},
      {"rightThird", {677, 30, 334, 700}},
      {"nextDisplay", frame},  // one display: it stays
      {"previousDisplay", frame},
  };
  for (const auto& c : cases) {
    auto got = LayoutFrame(c.layout, frame, {work});
    ASSERT_TRUE(got) << c.layout;
    EXPECT_EQ(*got, c.want) << c.layout;
  }
  // A window larger than the work area is centred at the work area's size.
  EXPECT_EQ(LayoutFrame("center", {0, 0, 2000, 100}, {work}), (Rect{10, 330, 1001, 100}));
  EXPECT_FALSE(LayoutFrame("diagonal", frame, {work}));
  EXPECT_FALSE(LayoutFrame("leftHalf", frame, {}));
}

TEST(WindowLayout, TheMonitorThatHoldsTheWindow) {
  // Two monitors side by side, the right one smaller and lower, with a panel on the left one.
  const std::vector<Rect> work{{0, 24, 1280, 1000}, {1280, 200, 640, 480}};
  // Mostly on the right monitor.
  EXPECT_EQ(LayoutFrame("leftHalf", {1200, 300, 300, 100}, work), (Rect{1280, 200, 320, 480}));
  // Off every monitor: the nearest.
  EXPECT_EQ(MonitorOf({3000, 300, 10, 10}, work), 1u);
  EXPECT_EQ(MonitorOf({-500, 0, 10, 10}, work), 0u);

  // Next and previous keep the place and size relative to the work area, and wrap around.
  const Rect onLeft{320, 274, 640, 500};
  EXPECT_EQ(LayoutFrame("nextDisplay", onLeft, work), (Rect{1440, 320, 320, 240}));
  EXPECT_EQ(LayoutFrame("previousDisplay", onLeft, work), (Rect{1440, 320, 320, 240}));
  EXPECT_EQ(LayoutFrame("nextDisplay", {1440, 320, 320, 240}, work), onLeft);
  // A frame that would stick out is pulled back inside.
  EXPECT_EQ(LayoutFrame("nextDisplay", {1100, 24, 280, 1000}, work), (Rect{1780, 200, 140, 480}));
}

TEST(WindowMgr, NothingToPlace) {
  WindowMgr none([] { return 0UL; });
  EXPECT_EQ(none.Apply("leftHalf"), Status(Fail("windows: no window was in front")));
  WindowMgr some([] { return 12345UL; });
  EXPECT_EQ(some.Apply("sideways"), Status(Fail("windows: unknown layout \"sideways\"")));
  WindowMgr unset(nullptr);
  EXPECT_FALSE(unset.Apply("center"));
}

}  // namespace
}  // namespace qev::desktop
