#pragma once

// The few X11 calls the shell needs, kept apart: Xlib's macros clash with our names.

#include <cstdint>
#include <vector>

#include "apps/desktop/ui/outline.h"

typedef struct _GtkWidget GtkWidget;

namespace qev::desktop {

// The X server's current time for the widget's window, a valid stamp for focus requests; 0
// (the current time as X reads it) when the window is not realized on X11.
std::uint32_t ServerTime(GtkWidget* widget);

// The X window of a toplevel, made now if it was not yet; 0 when the display is not X11.
unsigned long NativeWindow(GtkWidget* window);

// Shapes the widget's realized X11 window with spans in device pixels, finer than GDK's regions
// in application pixels can on a scaled display: its input to the spans, and what it shows to
// the spans too when clip, else to the whole window. False where there is no X11 window.
bool ShapeInDevicePixels(GtkWidget* widget, const std::vector<Span>& spans, bool clip);

}  // namespace qev::desktop
