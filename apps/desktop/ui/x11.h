#pragma once

// The few X11 calls the shell needs, kept apart: Xlib's macros clash with our names.

#include <cstdint>

typedef struct _GtkWidget GtkWidget;

namespace qev::desktop {

// The X server's current time for the widget's window, a valid stamp for focus requests; 0
// (the current time as X reads it) when the window is not realized on X11.
std::uint32_t ServerTime(GtkWidget* widget);

// The X window of a toplevel, made now if it was not yet; 0 when the display is not X11.
unsigned long NativeWindow(GtkWidget* window);

}  // namespace qev::desktop
