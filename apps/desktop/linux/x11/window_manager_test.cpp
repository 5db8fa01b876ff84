#include <gtest/gtest.h>

#include "apps/desktop/linux/x11/front_window.h"
#include "apps/desktop/linux/x11/window_layout.h"
#include "apps/desktop/linux/x11/window_manager.h"
#include "ports/fake.h"
#include "tests/support/desktop/test_display.h"

// GDK's X11 header brings Xlib and its macros: last, and without its Status.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#undef Status

namespace qev::desktop {
namespace {

// Against a bare X server: no window manager, so no work area, no decorations, and windows are
// moved directly.
class WindowMgrX11 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { displayed_ = testing::EnsureDisplay(why_); }
  void SetUp() override {
    ASSERT_TRUE(displayed_) << why_;
    Display* d = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False),
                       0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data);
    if (data) XFree(data);
    if (count > 0) GTEST_SKIP() << "a window manager runs on this display";
  }

  static inline bool displayed_ = false;
  static inline std::string why_;
};

TEST_F(WindowMgrX11, PlacesAWindowOnTheScreen) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_move(GTK_WINDOW(window), 30, 40);
  gtk_window_resize(GTK_WINDOW(window), 200, 100);
  gtk_widget_show(window);
  GdkWindow* native = gtk_widget_get_window(window);
  ASSERT_TRUE(native && GDK_IS_X11_WINDOW(native));
  const unsigned long xid = gdk_x11_window_get_xid(native);
  Display* d = gdk_x11_display_get_xdisplay(gdk_window_get_display(native));
  XSync(d, False);
  const int screenW = DisplayWidth(d, DefaultScreen(d));
  const int screenH = DisplayHeight(d, DefaultScreen(d));

  WindowMgr mgr([xid] { return xid; });
  auto geometry = [&] {
    ::Window root = None;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    XGetGeometry(d, xid, &root, &x, &y, &w, &h, &border, &depth);
    return Rect{x, y, int(w), int(h)};
  };
  ASSERT_TRUE(mgr.Apply("leftHalf"));
  EXPECT_EQ(geometry(), (Rect{0, 0, screenW / 2, screenH}));
  ASSERT_TRUE(mgr.Apply("bottomRight"));
  EXPECT_EQ(geometry(),
            (Rect{screenW / 2, screenH / 2, screenW - screenW / 2, screenH - screenH / 2}));
  ASSERT_TRUE(mgr.Apply("center"));
  const int w = screenW - screenW / 2, h = screenH - screenH / 2;
  EXPECT_EQ(geometry(), (Rect{(screenW - w) / 2, (screenH - h) / 2, w, h}));
  gtk_widget_destroy(window);
}

TEST_F(WindowMgrX11, AWindowThatIsGoneIsAnErrorNotAnExit) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(window);
  const unsigned long xid = gdk_x11_window_get_xid(gtk_widget_get_window(window));
  gtk_widget_destroy(window);
  gdk_display_sync(gdk_display_get_default());

  WindowMgr mgr([xid] { return xid; });
  EXPECT_EQ(mgr.Apply("leftHalf"), qev::Status(Fail("windows: the window in front is gone")));
  EXPECT_EQ(mgr.Apply("maximize"), qev::Status(Fail("windows: the window in front is gone")));
}

TEST_F(WindowMgrX11, NoActiveWindowCapturesNothing) {
  // Without a window manager nobody announces an active window.
  auto front = std::make_shared<X11Frontmost>([] { return 0UL; });
  front->Capture();
  EXPECT_EQ(front->Captured(), 0UL);
  EXPECT_EQ(CapturedWindow(front)(), 0UL);
  EXPECT_EQ(CapturedWindow(std::make_shared<ports::MemFrontmost>())(), 0UL);
}

TEST_F(WindowMgrX11, TheActiveWindowIsCapturedButNeverOurOwn) {
  Display* d = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  const ::Window root = DefaultRootWindow(d);
  const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  auto activate = [&](unsigned long xid) {
    long value = long(xid);
    XChangeProperty(d, root, active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
    XSync(d, False);
  };
  // Another program's window: a bare one, without our process id.
  const ::Window other = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
  // Ours: GTK marks its windows with our process id.
  GtkWidget* panel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_realize(panel);
  const unsigned long own = gdk_x11_window_get_xid(gtk_widget_get_window(panel));

  auto front = std::make_shared<X11Frontmost>([own] { return own; });
  activate(other);
  front->Capture();
  EXPECT_EQ(front->Captured(), other);
  EXPECT_EQ(CapturedWindow(front)(), other);
  // The panel in front keeps the window captured before it.
  activate(own);
  front->Capture();
  EXPECT_EQ(front->Captured(), other);

  XDeleteProperty(d, root, active);
  XDestroyWindow(d, other);
  XSync(d, False);
  gtk_widget_destroy(panel);
}

}  // namespace
}  // namespace qev::desktop
