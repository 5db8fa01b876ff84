#include "apps/desktop/linux/x11/window_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qev::desktop {

namespace {

std::int64_t area(Rect r) {
  return r.W > 0 && r.H > 0 ? std::int64_t(r.W) * r.H : 0;
}

// The part [i/n, j/n) of a span, so neighbouring parts meet without gap or overlap.
void part(int start, int length, int i, int j, int n, int& outStart, int& outLength) {
  const int a = start + length * i / n;
  const int b = start + length * j / n;
  outStart = a;
  outLength = b - a;
}

Rect cell(Rect w, int col, int cols, int colSpan, int row, int rows, int rowSpan) {
  Rect r;
  part(w.X, w.W, col, col + colSpan, cols, r.X, r.W);
  part(w.Y, w.H, row, row + rowSpan, rows, r.Y, r.H);
  return r;
}

int scale(int value, int from, int to) {
  return from > 0 ? static_cast<int>(std::lround(double(value) * to / from)) : value;
}

// Moves and shrinks r so it lies within w.
Rect fit(Rect r, Rect w) {
  r.W = std::min(r.W, w.W);
  r.H = std::min(r.H, w.H);
  r.X = std::clamp(r.X, w.X, w.X + w.W - r.W);
  r.Y = std::clamp(r.Y, w.Y, w.Y + w.H - r.H);
  return r;
}

}  // namespace

Rect Intersect(Rect a, Rect b) {
  const int x1 = std::max(a.X, b.X), y1 = std::max(a.Y, b.Y);
  const int x2 = std::min(a.X + a.W, b.X + b.W), y2 = std::min(a.Y + a.H, b.Y + b.H);
  if (x2 <= x1 || y2 <= y1) return {};
  return {x1, y1, x2 - x1, y2 - y1};
}

std::size_t MonitorOf(Rect frame, const std::vector<Rect>& monitors) {
  std::size_t best = 0;
  std::int64_t bestArea = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (auto a = area(Intersect(frame, monitors[i])); a > bestArea) {
      bestArea = a;
      best = i;
    }
  }
  if (bestArea > 0) return best;
  // Wholly off every monitor: the nearest centre.
  double bestDistance = std::numeric_limits<double>::max();
  const double cx = frame.X + frame.W / 2.0, cy = frame.Y + frame.H / 2.0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const Rect& m = monitors[i];
    const double d = std::hypot(m.X + m.W / 2.0 - cx, m.Y + m.H / 2.0 - cy);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

Expected<Rect> LayoutFrame(const std::string& layout, Rect frame,
                           const std::vector<Rect>& workAreas) {
  if (workAreas.empty()) return Fail("windows: no screen to place the window on");
  const std::size_t at = MonitorOf(frame, workAreas);
  const Rect w = workAreas[at];
  if (layout == "maximize") return w;
  if (layout == "center") {
    Rect r = fit(frame, w);
    r.X = w.X + (w.W - r.W) / 2;
    r.Y = w.Y + (w.H - r.H) / 2;
    return r;
  }
  if (layout == "leftHalf") return cell(w, 0, 2, 1, 0, 1, 1);
  if (layout == "rightHalf") return cell(w, 1, 2, 1, 0, 1, 1);
  if (layout == "topHalf") return cell(w, 0, 1, 1, 0, 2, 1);
  if (layout == "bottomHalf") return cell(w, 0, 1, 1, 1, 2, 1);
  if (layout == "topLeft") return cell(w, 0, 2, 1, 0, 2, 1);
  if (layout == "topRight") return cell(w, 1, 2, 1, 0, 2, 1);
  if (layout == "bottomLeft") return cell(w, 0, 2, 1, 1, 2, 1);
  if (layout == "bottomRight") return cell(w, 1, 2, 1, 1, 2, 1);
  if (layout == "leftThird") return cell(w, 0, 3, 1, 0, 1, 1);
  if (layout == "centerThird") return cell(w, 1, 3, 1, 0, 1, 1);
  if (layout == "rightThird") return cell(w, 2, 3, 1, 0, 1, 1);
  if (layout == "nextDisplay" || layout == "previousDisplay") {
    const std::size_t n = workAreas.size();
    const Rect to = workAreas[layout == "nextDisplay" ? (at + 1) % n : (at + n - 1) % n];
    Rect r{to.X + scale(frame.X - w.X, w.W, to.W), to.Y + scale(frame.Y - w.Y, w.H, to.H),
           scale(frame.W, w.W, to.W), scale(frame.H, w.H, to.H)};
    return fit(r, to);
  }
  return Fail("windows: unknown layout \"" + layout + "\"");
}

}  // namespace qev::desktop
