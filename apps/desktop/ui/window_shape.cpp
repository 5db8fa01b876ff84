#include "apps/desktop/ui/window_shape.h"

#include <gtk/gtk.h>

#include "apps/desktop/ui/x11.h"

namespace qev::desktop {

void WindowShape::SetOutline(Outline outline, const std::string& fill) {
  outline_ = outline;
  cardFill_.reset();
  GdkRGBA rgba;
  if (!fill.empty() && gdk_rgba_parse(&rgba, fill.c_str())) {
    cardFill_ = Colour{rgba.red, rgba.green, rgba.blue, rgba.alpha};
  }
}

// Where nothing blends the window with the desktop (no compositor, or a web view painting its
// background) the window shows the card only: elsewhere it would show black. Clicks beside the
// card go to what is under the window either way. Until the page has said where its card is,
// nothing of the window shows.
void WindowShape::Apply(bool opaqueBackground) {
  cairo_region_t* region = cairo_region_create();
  if (outline_) {
    for (const Span& s : OutlineSpans(*outline_, width_, height_)) {
      const cairo_rectangle_int_t r{s.x, s.y, s.width, s.height};
      cairo_region_union_rectangle(region, &r);
    }
  }
  gtk_widget_input_shape_combine_region(window_, region);
  const bool seeThrough =
      gdk_screen_is_composited(gtk_widget_get_screen(window_)) && !opaqueBackground;
  fillNewlyShown(seeThrough ? std::nullopt : cardFill_);
  gtk_widget_shape_combine_region(window_, seeThrough ? nullptr : region);
  cairo_region_destroy(region);
  // GDK scales its regions up from application pixels, which on a scaled display cuts the card's
  // corners in steps of several device pixels: the realized window is shaped in device pixels.
  const int scale = gtk_widget_get_scale_factor(window_);
  if (scale > 1 && gtk_widget_get_realized(window_)) {
    std::vector<Span> spans;
    if (outline_) spans = DeviceOutlineSpans(*outline_, width_, height_, scale);
    ShapeInDevicePixels(window_, spans, !seeThrough);
  }
}

// A shaped window that grows shows its new part at once, filled with the window's background
// colour, and the page's pixels for it a frame later: while the card grows, a band below it
// would flash black on every frame. Filled with the card's colour, the card only looks a frame
// ahead of itself. Seen through (a compositor blends the window), the fill stays transparent.
void WindowShape::fillNewlyShown(std::optional<Colour> fill) {
  GdkWindow* gdkWindow = gtk_widget_get_window(window_);
  if (!gdkWindow) return;
  Colour want = fill.value_or(Colour{});
  want.alpha = fill ? 1.0 : 0.0;
  if (windowFill_ == want) return;
  windowFill_ = want;
  const GdkRGBA rgba{want.red, want.green, want.blue, want.alpha};
  // The window's X background: no newer call sets it.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_rgba(gdkWindow, &rgba);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace qev::desktop
