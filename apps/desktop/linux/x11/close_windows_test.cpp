#include "apps/desktop/linux/x11/close_windows.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/desktop/test_display.h"

// GDK's X11 header brings Xlib and its macros: last, and without its Status.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#undef Status

namespace qev::desktop {
namespace {

// Stands in for the window manager on a bare server: receives the close requests sent to it,
// and closes one of the two windows asked.
TEST(OtherWindowsX11, AsksEveryOtherApplicationsWindowToCloseAndSeesWhichStay) {
  std::string why;
  ASSERT_TRUE(testing::EnsureDisplay(why)) << why;
  Display* wm = XOpenDisplay(gdk_display_get_name(gdk_display_get_default()));
  ASSERT_NE(wm, nullptr);
  const ::Window root = DefaultRootWindow(wm);
  {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(wm, root, XInternAtom(wm, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                       AnyPropertyType, &type, &format, &count, &after, &data);
    if (data) XFree(data);
    if (count > 0) {
      XCloseDisplay(wm);
      GTEST_SKIP() << "a window manager runs on this display";
    }
  }
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XSelectInput(wm, root, SubstructureRedirectMask);
  XSync(wm, False);

  auto window = [&] { return XCreateSimpleWindow(wm, root, 0, 0, 10, 10, 0, 0, 0); };
  auto setLong = [&](::Window w, const char* name, Atom type, long value) {
    XChangeProperty(wm, w, XInternAtom(wm, name, False), type, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
  };
  const ::Window own = window(), other = window(), files = window(), dock = window(),
                 bare = window();
  setLong(own, "_NET_WM_PID", XA_CARDINAL, ::getpid());
  setLong(other, "_NET_WM_PID", XA_CARDINAL, ::getpid() + 1);
  XClassHint hint{const_cast<char*>("org.gnome.Nautilus"), const_cast<char*>("org.gnome.Nautilus")};
  XSetClassHint(wm, files, &hint);
  setLong(dock, "_NET_WM_WINDOW_TYPE", XA_ATOM,
          long(XInternAtom(wm, "_NET_WM_WINDOW_TYPE_DOCK", False)));
  XClassHint editor{const_cast<char*>("gedit"), const_cast<char*>("Gedit")};
  XSetClassHint(wm, other, &editor);
  // A window without a class goes by its title.
  const std::string notes = "Notes \xE2\x80\x94 draft";
  XChangeProperty(wm, bare, XInternAtom(wm, "_NET_WM_NAME", False),
                  XInternAtom(wm, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(notes.data()), int(notes.size()));
  auto manage = [&](std::vector<long> clients) {
    XChangeProperty(wm, root, XInternAtom(wm, "_NET_CLIENT_LIST", False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(clients.data()),
                    int(clients.size()));
    XSync(wm, False);
  };
  manage({long(own), long(other), long(files), long(dock), long(bare)});

  OtherWindows windows = OtherWindowsX11();
  EXPECT_EQ(windows.open(), (std::vector<std::string>{"Gedit", notes}));
  EXPECT_TRUE(windows.close());

  XSync(wm, False);
  const Atom close = XInternAtom(wm, "_NET_CLOSE_WINDOW", False);
  std::vector<::Window> asked;
  while (XPending(wm) > 0) {
    XEvent e;
    XNextEvent(wm, &e);
    if (e.type == ClientMessage && e.xclient.message_type == close)
      asked.push_back(e.xclient.window);
  }
  std::sort(asked.begin(), asked.end());
  std::vector<::Window> want{other, bare};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(asked, want);

  // The editor quit; the notes stayed.
  manage({long(own), long(files), long(dock), long(bare)});
  EXPECT_EQ(windows.open(), std::vector<std::string>{notes});

  XDeleteProperty(wm, root, XInternAtom(wm, "_NET_CLIENT_LIST", False));
  XCloseDisplay(wm);
}

}  // namespace
}  // namespace qev::desktop
