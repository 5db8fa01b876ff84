#include "apps/desktop/host/acrylic.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/desktop/host/acrylic_linux.h"
#include "apps/desktop/host/test_display.h"
#include "apps/desktop/host/test_util.h"

// Xlib's macros (None, Status, Bool) must come after every other header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace qev::desktop {
namespace {

using ::testing::ElementsAre;
using testing::ScopedEnv;
using testing::TempDir;

struct Lines {
  std::vector<std::string> lines;
  AcrylicLog log() {
    return [this](const std::string& l) { lines.push_back(l); };
  }
};

// Records every call with its arguments and answers with preset return values.
class FakeDWM final : public DWM {
 public:
  std::uint64_t handle = 0x1234;
  std::uint64_t extendResult = 0;
  std::uint64_t blurResult = 0;
  std::uint64_t systemResult = 0;
  std::uint64_t accentResult = 1;
  std::vector<std::string> calls;

  std::uint64_t Handle() override { return handle; }
  std::uint64_t ExtendFrameIntoClientArea(const margins& m) override {
    calls.push_back(
        fmt("extend {} {} {} {}", m.CxLeftWidth, m.CxRightWidth, m.CyTopHeight, m.CyBottomHeight));
    return extendResult;
  }
  std::uint64_t SetWindowAttribute(std::uint32_t attribute, const void* value,
                                   std::uint32_t size) override {
    std::uint32_t v = 0;
    std::memcpy(&v, value, sizeof v);
    calls.push_back(fmt("attribute {} {} {}", attribute, v, size));
    return attribute == 38 ? systemResult : 0;
  }
  std::pair<std::uint64_t, std::string> EnableBlurBehindWindow(const dwmBlurBehind& b) override {
    calls.push_back(
        fmt("blur {} {} {} {}", b.DwFlags, b.FEnable, b.HRgnBlur, b.FTransitionOnMaximized));
    return {blurResult, blurResult == 0 ? "The operation completed successfully." : "denied"};
  }
  std::uint64_t SetWindowCompositionAttribute(const windowCompositionAttribData& d) override {
    const auto* p = static_cast<const accentPolicy*>(d.PvData);
    calls.push_back(fmt("composition {} {} {} {} {:#x} {}", d.Attrib, d.CbData, p->AccentState,
                        p->AccentFlags, p->GradientColor, p->AnimationId));
    return accentResult;
  }

 private:
  template <class... A>
  static std::string fmt(const char* f, A... a) {
    return ::fmt::format(::fmt::runtime(f), a...);
  }
};

TEST(ApplyDWMAcrylic, AbsentWindowAndZeroHandleFail) {
  Lines out;
  EXPECT_FALSE(ApplyDWMAcrylic(nullptr, out.log()));
  EXPECT_TRUE(out.lines.empty());

  FakeDWM dwm;
  dwm.handle = 0;
  EXPECT_FALSE(ApplyDWMAcrylic(&dwm, out.log()));
  EXPECT_THAT(out.lines, ElementsAre("hwnd=0"));
  EXPECT_TRUE(dwm.calls.empty());
}

TEST(ApplyDWMAcrylic, CallsInOrderAndLogsEachResult) {
  FakeDWM dwm;
  dwm.handle = 656970;
  dwm.systemResult = 0x80070057;  // E_INVALIDARG: logged as an unsigned number
  dwm.accentResult = 1;
  Lines out;
  EXPECT_TRUE(ApplyDWMAcrylic(&dwm, out.log()));
  EXPECT_THAT(dwm.calls, ElementsAre("extend -1 -1 -1 -1", "attribute 33 2 4", "blur 1 1 0 0",
                                     "attribute 38 3 4", "composition 19 16 4 2 0x991c1c1e 0"));
  EXPECT_THAT(out.lines,
              ElementsAre("hwnd=656970", "extendFrame r=0",
                          "blurBehind r=0 e=The operation completed successfully.",
                          "systemBackdrop r=2147942487", "accentAcrylic r=1", "ok=true"));
}

TEST(ApplyDWMAcrylic, OkWhenAnyBackdropStepTook) {
  struct Case {
    std::uint64_t system, accent, blur;
    bool ok;
  } cases[] = {
      {0, 0, 1, true},            // system backdrop alone
      {0x80004005, 1, 1, true},   // accent policy alone
      {0x80004005, 0, 0, true},   // blur behind alone
      {0x80004005, 0, 1, false},  // nothing took
  };
  for (const auto& c : cases) {
    FakeDWM dwm;
    dwm.systemResult = c.system;
    dwm.accentResult = c.accent;
    dwm.blurResult = c.blur;
    dwm.extendResult = 0x80004005;  // never decides
    Lines out;
    EXPECT_EQ(ApplyDWMAcrylic(&dwm, out.log()), c.ok)
        << c.system << " " << c.accent << " " << c.blur;
    EXPECT_EQ(out.lines.size(), 6u);
    EXPECT_EQ(out.lines.back(), c.ok ? "ok=true" : "ok=false");
  }
}

// Each application becomes one line of the program's log, and only when its outcome changed.
TEST(BackdropLog, OneLineEachTimeTheOutcomeChanges) {
  std::vector<std::string> logged;
  BackdropLog backdrop([&](const std::string& line) { logged.push_back(line); });
  auto steps = [](bool composited) {
    return [composited](const AcrylicLog& log) {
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
