#pragma once

// Where the panel appears: the position saved earlier in this boot, else centred on the monitor
// holding the pointer.
// GTK thread only; an absent window does nothing.

typedef struct _GtkWindow GtkWindow;

namespace qev::desktop {

void ApplyPanelPlacement(GtkWindow* window);

// Saves the window's position to panel-pos.json 50 ms after the last of a burst of moves.
void WatchPanelPlacement(GtkWindow* window);

}  // namespace qev::desktop
