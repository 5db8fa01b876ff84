#include "apps/desktop/ui/outline.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qev::desktop {
namespace {

// The pixels the spans cover, row by row, as '#' and '.'.
std::vector<std::string> Draw(const std::vector<Span>& spans, int w, int h) {
  std::vector<std::string> rows(h, std::string(w, '.'));
  for (const Span& s : spans) {
    for (int y = s.y; y < s.y + s.height; ++y) {
      for (int x = s.x; x < s.x + s.width; ++x) {
        EXPECT_EQ(rows[y][x], '.') << "spans overlap at " << x << "," << y;
        rows[y][x] = '#';
      }
    }
  }
  return rows;
}

TEST(OutlineSpans, CoverTheRoundedCardInsideTheWindow) {
  struct Case {
    const char* name;
    Outline outline;
    int w, h;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"square corners", {1, 1, 3, 2, 0}, 5, 4, {".....", ".###.", ".###.", "....."}},
      {"rounded corners",
       {0, 0, 10, 8, 4},
       10,
       8,
       {"..######..", ".########.", "##########", "##########", "##########", "##########",
        ".########.", "..######.."}},
      {"radius beyond half the size",
       {0, 0, 6, 4, 9},
       6,
       4,
       {".####.", "######", "######", ".####."}},
      {"cut at the window's edge", {-1, 2, 4, 9, 0}, 4, 4, {"....", "....", "###.", "###."}},
      {"nothing shown", {0, 0, 0, 0, 0}, 3, 2, {"...", "..."}},
      {"outside the window", {10, 10, 5, 5, 2}, 3, 2, {"...", "..."}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Draw(OutlineSpans(c.outline, c.w, c.h), c.w, c.h), c.want) << c.name;
  }
}

TEST(OutlineSpans, TheCardsOwnShapeIsFewRectangles) {
  // A 680 x 400 card with 14-pixel corners: a rectangle per corner row and one between.
  EXPECT_EQ(OutlineSpans({0, 0, 680, 400, 14}, 680, 520).size(), 29u);
}

// On a scaled display the outline is cut in device pixels: exactly the device pixels whose centre
// lies inside the card's rounded rectangle, scaled, within the scaled window.
TEST(DeviceOutlineSpans, CutTheCardInDevicePixels) {
  struct Case {
    const char* name;
    Outline outline;
    int w, h, scale;
  };
  const Case cases[] = {
      {"the panel's card at 2x", {0, 0, 40, 30, 14}, 40, 32, 2},
      {"an offset card at 3x", {3, 2, 20, 12, 5}, 30, 20, 3},
      {"cut at the window's edge at 2x", {-2, 4, 20, 20, 6}, 16, 16, 2},
      {"square corners at 2x", {1, 1, 5, 3, 0}, 8, 6, 2},
  };
  for (const Case& c : cases) {
    const int s = c.scale;
    const int W = c.w * s, H = c.h * s;
    std::vector<std::string> want(H, std::string(W, '.'));
    const double left = c.outline.x * s, top = c.outline.y * s;
    const double right = left + c.outline.width * s, bottom = top + c.outline.height * s;
    const double r = c.outline.radius * s;
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        const double px = x + 0.5, py = y + 0.5;
        if (px < left || px > right || py < top || py > bottom) continue;
        const double dx = std::max({left + r - px, px - (right - r), 0.0});
        const double dy = std::max({top + r - py, py - (bottom - r), 0.0});
        if (dx * dx + dy * dy <= r * r) want[y][x] = '#';
      }
    }
    EXPECT_EQ(Draw(DeviceOutlineSpans(c.outline, c.w, c.h, s), W, H), want) << c.name;
  }
  // Scale 1 (or none) is the outline as it is.
  EXPECT_EQ(DeviceOutlineSpans({0, 0, 10, 8, 4}, 10, 8, 1), OutlineSpans({0, 0, 10, 8, 4}, 10, 8));
  EXPECT_EQ(DeviceOutlineSpans({0, 0, 10, 8, 4}, 10, 8, 0), OutlineSpans({0, 0, 10, 8, 4}, 10, 8));
}

}  // namespace
}  // namespace qev::desktop
