#include "apps/desktop/ui/outline.h"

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

}  // namespace
}  // namespace qev::desktop
