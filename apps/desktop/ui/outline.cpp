#include "apps/desktop/ui/outline.h"

#include <algorithm>
#include <cmath>

namespace qev::desktop {

std::vector<Span> OutlineSpans(Outline o, int windowWidth, int windowHeight) {
  // Only the part inside the window; the corners stay where the page drew them.
  const int left = std::max(o.x, 0);
  const int top = std::max(o.y, 0);
  const int right = std::min(o.x + std::max(o.width, 0), windowWidth);
  const int bottom = std::min(o.y + std::max(o.height, 0), windowHeight);
  if (right <= left || bottom <= top) return {};
  const int r = std::clamp(o.radius, 0, std::min(o.width, o.height) / 2);

  // How far row i of a corner (0 at the outer edge) starts inside the card.
  auto inset = [r](int i) {
    const double dy = r - i - 0.5;
    return static_cast<int>(std::ceil(r - std::sqrt(double(r) * r - dy * dy) - 0.5));
  };
  std::vector<Span> spans;
  auto add = [&](int y, int height, int in) {
    const int x0 = std::max(o.x + in, left);
    const int x1 = std::min(o.x + o.width - in, right);
    const int y0 = std::max(y, top);
    const int y1 = std::min(y + height, bottom);
    if (x1 > x0 && y1 > y0) spans.push_back({x0, y0, x1 - x0, y1 - y0});
  };
  for (int i = 0; i < r; ++i) add(o.y + i, 1, inset(i));
  add(o.y + r, o.height - 2 * r, 0);
  for (int i = r - 1; i >= 0; --i) add(o.y + o.height - 1 - i, 1, inset(i));
  return spans;
}

std::vector<Span> DeviceOutlineSpans(Outline o, int windowWidth, int windowHeight, int scale) {
  const int s = std::max(scale, 1);
  return OutlineSpans({o.x * s, o.y * s, o.width * s, o.height * s, o.radius * s}, windowWidth * s,
                      windowHeight * s);
}

}  // namespace qev::desktop
