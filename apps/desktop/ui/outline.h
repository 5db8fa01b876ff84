#pragma once

// The visible outline of the panel: the page's card, a rounded rectangle inside the window. Where
// no compositor blends the window's transparent pixels with the desktop they show black, so there
// the window is shaped to the card; clicks beside the card go to what is under it.

#include <vector>

namespace qev::desktop {

struct Outline {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int radius = 0;
};

struct Span {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Span&) const = default;
};

// The rectangles that together cover the outline within a window of the given size: one a pixel
// row through the rounded corners (a pixel counts when its centre is inside the curve), one for
// the straight part between them. Empty when nothing of it is inside the window.
std::vector<Span> OutlineSpans(Outline o, int windowWidth, int windowHeight);

// The same in device pixels, for an outline and a window given in application pixels on a display
// of the given scale: the corners follow the curve a device pixel at a time, as the page draws
// them, rather than in steps of `scale` pixels.
std::vector<Span> DeviceOutlineSpans(Outline o, int windowWidth, int windowHeight, int scale);

}  // namespace qev::desktop
