#pragma once

// The Linux backdrop: the glass is drawn by the page over a transparent window, so the window
// needs an RGBA visual and a compositor; where the window manager offers a blur behind windows
// it is requested too. Runs on the GTK thread only.

#include "apps/desktop/host/acrylic.h"

typedef struct _GtkWidget GtkWidget;

namespace qev::desktop {

// Logs "xid=", "rgbaVisual r=", then on a realized X11 window "composited r=", "blurBehind r="
// and "ok="; ok when the window has an RGBA visual and a compositor runs. The visual only takes
// effect when set before the window is realized, so call this once before the first show too.
bool ApplyBackdrop(GtkWidget* window, const AcrylicLog& log);

// True when a real blur is behind the realized window: an RGBA visual, a compositor, and a
// window manager that blurs behind windows on request. Without one the page must draw its card
// opaque enough to read.
bool BlurBehind(GtkWidget* window);

class GtkBackdrop final : public Backdrop {
 public:
  GtkBackdrop(GtkWidget* window, AcrylicLog log) : window_(window), log_(std::move(log)) {}
  bool Apply() override { return ApplyBackdrop(window_, log_); }

 private:
  GtkWidget* window_;
  AcrylicLog log_;
};

}  // namespace qev::desktop
