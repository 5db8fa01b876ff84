#include "apps/desktop/ui/x11.h"

#include <gtk/gtk.h>

#include <gdk/gdkx.h>

#include <X11/extensions/shape.h>

namespace qev::desktop {

std::uint32_t ServerTime(GtkWidget* widget) {
  GdkWindow* native = widget ? gtk_widget_get_window(widget) : nullptr;
  if (!native || !GDK_IS_X11_WINDOW(native)) return GDK_CURRENT_TIME;
  return gdk_x11_get_server_time(native);
}

unsigned long NativeWindow(GtkWidget* window) {
  gtk_widget_realize(window);
  GdkWindow* native = gtk_widget_get_window(window);
  if (!native || !GDK_IS_X11_WINDOW(native)) return 0;
  return GDK_WINDOW_XID(native);
}

bool ShapeInDevicePixels(GtkWidget* widget, const std::vector<Span>& spans, bool clip) {
  GdkWindow* native = widget ? gtk_widget_get_window(widget) : nullptr;
  if (!native || !GDK_IS_X11_WINDOW(native)) return false;
  std::vector<XRectangle> rects;
  rects.reserve(spans.size());
  for (const Span& s : spans) {
    rects.push_back({static_cast<short>(s.x), static_cast<short>(s.y),
                     static_cast<unsigned short>(s.width), static_cast<unsigned short>(s.height)});
  }
  Display* dpy = GDK_WINDOW_XDISPLAY(native);
  const Window xid = GDK_WINDOW_XID(native);
  const int n = static_cast<int>(rects.size());
  XShapeCombineRectangles(dpy, xid, ShapeInput, 0, 0, rects.data(), n, ShapeSet, Unsorted);
  if (clip) {
    XShapeCombineRectangles(dpy, xid, ShapeBounding, 0, 0, rects.data(), n, ShapeSet, Unsorted);
  } else {
    XShapeCombineMask(dpy, xid, ShapeBounding, 0, 0, 0 /* None: no shape */, ShapeSet);
  }
  return true;
}

}  // namespace qev::desktop
