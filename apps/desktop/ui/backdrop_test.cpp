#include "apps/desktop/ui/backdrop.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/desktop/test_display.h"

// Xlib's macros (None, Status, Bool) must come after every other header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace qev::desktop {
namespace {

using ::testing::ElementsAre;

struct Lines {
  std::vector<std::string> lines;
  StepLog log() {
    return [this](const std::string& l) { lines.push_back(l); };
  }
};

// Each application becomes one line of the program's log, and only when its outcome changed.
TEST(BackdropLog, OneLineEachTimeTheOutcomeChanges) {
  std::vector<std::string> logged;
  BackdropLog backdrop([&](const std::string& line) { logged.push_back(line); });
  auto steps = [](bool composited) {
    return [composited](const StepLog& log) {
      log("xid=7");
      log(composited ? "composited r=true" : "composited r=false");
      return composited;
    };
  };
  EXPECT_FALSE(backdrop.Apply(steps(false)));
  EXPECT_FALSE(backdrop.Apply(steps(false)));
  EXPECT_TRUE(backdrop.Apply(steps(true)));
  EXPECT_TRUE(backdrop.Apply(steps(true)));
  EXPECT_EQ(logged, (std::vector<std::string>{"backdrop: xid=7 composited r=false",
                                              "backdrop: xid=7 composited r=true"}));
}

class LinuxBackdrop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { displayed_ = testing::EnsureDisplay(why_); }
  void SetUp() override { ASSERT_TRUE(displayed_) << why_; }
  static inline bool displayed_ = false;
  static inline std::string why_;
};

bool hasProperty(Display* dpy, ::Window w, const char* name) {
  Atom atom = XInternAtom(dpy, name, False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(dpy, w, atom, 0, 16, False, AnyPropertyType, &type, &format, &items, &after,
                     &data);
  if (data) XFree(data);
  return type == XA_CARDINAL;
}

TEST_F(LinuxBackdrop, VisualFirstThenBlurWhereTheWindowManagerOffersIt) {
  Lines out;
  EXPECT_FALSE(ApplyBackdrop(nullptr, out.log()));
  EXPECT_TRUE(out.lines.empty());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window));
  ASSERT_NE(rgba, nullptr) << "the X server offers no 32-bit visual";

  // Before realization: only the visual can be set, and there is no window to blur yet.
  EXPECT_FALSE(ApplyBackdrop(window, out.log()));
  EXPECT_THAT(out.lines, ElementsAre("xid=0", "rgbaVisual r=set"));
  EXPECT_EQ(gtk_widget_get_visual(window), rgba);

  gtk_widget_realize(window);
  GdkWindow* native = gtk_widget_get_window(window);
  Display* dpy = GDK_WINDOW_XDISPLAY(native);
  const ::Window xid = GDK_WINDOW_XID(native);
  const std::string xidLine = "xid=" + std::to_string(xid);

  // No compositor and no blur on a bare X server.
  out.lines.clear();
  EXPECT_FALSE(ApplyBackdrop(window, out.log()));
  EXPECT_THAT(out.lines, ElementsAre(xidLine, "rgbaVisual r=kept", "composited r=false",
                                     "blurBehind r=unsupported", "ok=false"));
  EXPECT_FALSE(hasProperty(dpy, xid, "_KDE_NET_WM_BLUR_BEHIND_REGION"));

  // A window manager that announces the blur gets asked for it.
  Atom blur = XInternAtom(dpy, "_KDE_NET_WM_BLUR_BEHIND_REGION", False);
  XChangeProperty(dpy, DefaultRootWindow(dpy), blur, XA_CARDINAL, 32, PropModeReplace, nullptr, 0);
  XSync(dpy, False);
  out.lines.clear();
  ApplyBackdrop(window, out.log());
  EXPECT_THAT(out.lines, ElementsAre(xidLine, "rgbaVisual r=kept", "composited r=false",
                                     "blurBehind r=set", "ok=false"));
  XSync(dpy, False);
  EXPECT_TRUE(hasProperty(dpy, xid, "_KDE_NET_WM_BLUR_BEHIND_REGION"));
  XDeleteProperty(dpy, DefaultRootWindow(dpy), blur);

  // A window realized with an opaque visual can no longer be made transparent.
  GtkWidget* late = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_realize(late);
  out.lines.clear();
  EXPECT_FALSE(ApplyBackdrop(late, out.log()));
  EXPECT_EQ(out.lines.at(1), "rgbaVisual r=late");

  gtk_widget_destroy(late);
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace qev::desktop
