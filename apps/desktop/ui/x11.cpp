#include "apps/desktop/ui/x11.h"

#include <gtk/gtk.h>

#include <gdk/gdkx.h>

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

}  // namespace qev::desktop
