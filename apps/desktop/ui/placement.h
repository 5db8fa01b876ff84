#pragma once

// Where the panel appears: the position saved earlier in this boot, else centred on the monitor
// holding the pointer.
// GTK thread only; an absent window does nothing.

typedef struct _GtkWindow GtkWindow;

namespace qev::desktop {

// Places and sizes in GDK's application pixels (device pixels over the display's scale), in which
// monitors, the pointer and window positions are all given.
struct PlacementRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The top-left corner of a window of the given size centred on a monitor's area. A window larger
// than the area (a small screen at twice the scale is narrower than the panel) keeps its top-left
// corner, where the query field is, on the monitor.
PlacementRect CentredOn(PlacementRect area, int width, int height);

void ApplyPanelPlacement(GtkWindow* window);

// Saves the window's position to panel-pos.json 50 ms after the last of a burst of moves.
void WatchPanelPlacement(GtkWindow* window);

}  // namespace qev::desktop
