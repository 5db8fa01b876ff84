#include "apps/desktop/ui/backdrop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <fmt/format.h>

namespace qev::desktop {

namespace {

// KWin's blur behind; an empty region means the whole window. Window managers that offer it
// announce the atom on the root window.
constexpr const char* blurAtomName = "_KDE_NET_WM_BLUR_BEHIND_REGION";

bool wmOffersBlur(GdkScreen* screen, Display* dpy) {
  if (gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string(blurAtomName))) {
    return true;
  }
  Atom atom = XInternAtom(dpy, blurAtomName, True);
  if (atom == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  int rc = XGetWindowProperty(dpy, DefaultRootWindow(dpy), atom, 0, 0, False, AnyPropertyType,
                              &type, &format, &items, &after, &data);
  if (data) XFree(data);
  return rc == Success && type != None;
}

}  // namespace

bool BackdropLog::Apply(const std::function<bool(const StepLog& log)>& apply) {
  std::string line;
  const bool ok = apply([&](const std::string& step) {
    if (!line.empty()) line += ' ';
    line += step;
  });
  if (line != last_) {
    last_ = line;
    if (out_) out_("backdrop: " + line);
  }
  return ok;
}

bool ApplyBackdrop(GtkWidget* window, const StepLog& log) {
  if (!window) return false;
  GdkWindow* native = gtk_widget_get_window(window);
  const bool x11 = native && GDK_IS_X11_WINDOW(native);
  const unsigned long xid = x11 ? GDK_WINDOW_XID(native) : 0;
  log(fmt::format("xid={}", xid));

  GdkScreen* screen = gtk_widget_get_screen(window);
  GdkVisual* rgba = screen ? gdk_screen_get_rgba_visual(screen) : nullptr;
  const char* visual = "none";
  bool hasRGBA = false;
  if (rgba) {
    if (gtk_widget_get_visual(window) == rgba) {
      visual = "kept";
      hasRGBA = true;
    } else if (!gtk_widget_get_realized(window)) {
      gtk_widget_set_visual(window, rgba);
      gtk_widget_set_app_paintable(window, TRUE);
      visual = "set";
      hasRGBA = true;
    } else {
      // A realized window keeps its visual; it can no longer be made transparent.
      visual = "late";
    }
  }
  log(fmt::format("rgbaVisual r={}", visual));
  if (xid == 0) return false;

  const bool composited = gdk_screen_is_composited(screen);
  log(fmt::format("composited r={}", composited));

  Display* dpy = GDK_WINDOW_XDISPLAY(native);
  const char* blur = "unsupported";
  if (wmOffersBlur(screen, dpy)) {
    Atom atom = XInternAtom(dpy, blurAtomName, False);
    XChangeProperty(dpy, xid, atom, XA_CARDINAL, 32, PropModeReplace, nullptr, 0);
    XFlush(dpy);
    blur = "set";
  }
  log(fmt::format("blurBehind r={}", blur));

  const bool ok = hasRGBA && composited;
  log(fmt::format("ok={}", ok));
  return ok;
}

bool BlurBehind(GtkWidget* window) {
  GdkWindow* native = window ? gtk_widget_get_window(window) : nullptr;
  if (!native || !GDK_IS_X11_WINDOW(native)) return false;
  GdkScreen* screen = gtk_widget_get_screen(window);
  GdkVisual* rgba = screen ? gdk_screen_get_rgba_visual(screen) : nullptr;
  if (!rgba || gtk_widget_get_visual(window) != rgba || !gdk_screen_is_composited(screen)) {
    return false;
  }
  return wmOffersBlur(screen, GDK_WINDOW_XDISPLAY(native));
}

namespace {

// The backdrop is applied again shortly after each show, once the compositor has the window.
constexpr guint firstReapplyMs = 50;
constexpr guint secondReapplyMs = 200;

}  // namespace

PanelBackdrop::PanelBackdrop(GtkWidget* window, std::function<void(const std::string& line)> log)
    : window_(window), log_(std::move(log)) {
  apply();
}

PanelBackdrop::~PanelBackdrop() {
  if (reapply_) g_source_remove(reapply_);
}

bool PanelBackdrop::apply() {
  return log_.Apply([this](const StepLog& log) { return ApplyBackdrop(window_, log); });
}

void PanelBackdrop::Show() {
  apply();
  if (reapply_) g_source_remove(reapply_);
  reapply_ = g_timeout_add(
      firstReapplyMs,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<PanelBackdrop*>(data);
        self->apply();
        self->reapply_ = g_timeout_add(
            secondReapplyMs,
            [](gpointer data) -> gboolean {
              auto* self = static_cast<PanelBackdrop*>(data);
              self->reapply_ = 0;
              self->apply();
              return G_SOURCE_REMOVE;
            },
            self);
        return G_SOURCE_REMOVE;
      },
      this);
}

std::optional<bool> PanelBackdrop::BlurNews() {
  const bool blur = BlurBehind(window_);
  if (blurSent_ == blur) return std::nullopt;
  blurSent_ = blur;
  return blur;
}

}  // namespace qev::desktop
