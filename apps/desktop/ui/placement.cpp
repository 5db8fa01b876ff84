#include "apps/desktop/ui/placement.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "apps/desktop/linux/state/position.h"

namespace qev::desktop {

namespace {

constexpr guint debounceMs = 50;
constexpr const char* watchKey = "qev-placement-watch";

struct Watch {
  GtkWindow* window = nullptr;
  guint timer = 0;
  int lastX = 0;
  int lastY = 0;
  bool seen = false;
};

void freeWatch(gpointer data) {
  auto* w = static_cast<Watch*>(data);
  if (w->timer) g_source_remove(w->timer);
  delete w;
}

gboolean saveNow(gpointer data) {
  auto* w = static_cast<Watch*>(data);
  w->timer = 0;
  int x = 0, y = 0;
  gtk_window_get_position(w->window, &x, &y);
  (void)savePanelPos(x, y);  // a lost position only means the panel is centred next time
  return G_SOURCE_REMOVE;
}

gboolean onConfigure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
  auto* w = static_cast<Watch*>(data);
  // Resizes and restacks come through here too; only moves count.
  if (w->seen && e->x == w->lastX && e->y == w->lastY) return FALSE;
  w->seen = true;
  w->lastX = e->x;
  w->lastY = e->y;
  if (w->timer) g_source_remove(w->timer);
  w->timer = g_timeout_add(debounceMs, saveNow, w);
  return FALSE;
}

void centre(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  // The monitor the user is looking at: the one holding the pointer, else the primary one.
  GdkMonitor* monitor = nullptr;
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    monitor = gdk_display_get_monitor_at_point(display, x, y);
  }
  if (!monitor && display) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (!monitor) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    return;
  }
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  const PlacementRect at = CentredOn({area.x, area.y, area.width, area.height}, width, height);
  gtk_window_move(window, at.x, at.y);
}

}  // namespace

PlacementRect CentredOn(PlacementRect area, int width, int height) {
  const int x = area.x + std::max(0, (area.width - width) / 2);
  const int y = area.y + std::max(0, (area.height - height) / 2);
  return {x, y, width, height};
}

void ApplyPanelPlacement(GtkWindow* window) {
  if (!window) return;
  if (auto pos = loadPanelPos()) {
    gtk_window_move(window, pos->X, pos->Y);
  } else {
    centre(window);
  }
}

void WatchPanelPlacement(GtkWindow* window) {
  if (!window || g_object_get_data(G_OBJECT(window), watchKey)) return;
  auto* w = new Watch{.window = window};
  g_object_set_data_full(G_OBJECT(window), watchKey, w, freeWatch);
  g_signal_connect(window, "configure-event", G_CALLBACK(onConfigure), w);
}

}  // namespace qev::desktop
