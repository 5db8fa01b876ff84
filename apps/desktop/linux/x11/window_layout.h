#pragma once

// Where each window layout puts a window's frame, as plain geometry: the X11 side
// (window_manager.cpp) reads the screen and moves the window.

#include <cstddef>
#include <string>
#include <vector>

#include "kernel/error.h"

namespace qev::desktop {

struct Rect {
  int X = 0, Y = 0, W = 0, H = 0;
  bool operator==(const Rect&) const = default;
};

// Empty (zero size) when they do not overlap.
Rect Intersect(Rect a, Rect b);

// The monitor that holds the frame: the one it overlaps most, else the one whose centre is
// nearest to the frame's.
std::size_t MonitorOf(Rect frame, const std::vector<Rect>& monitors);

// The frame a layout gives a window whose frame is `frame`. workAreas holds the usable area of
// each monitor, in the order next and previous display walk (non-empty). "maximize" gives the
// whole work area; the display moves keep the frame's place and size relative to the work area.
Expected<Rect> LayoutFrame(const std::string& layout, Rect frame,
                           const std::vector<Rect>& workAreas);

}  // namespace qev::desktop
