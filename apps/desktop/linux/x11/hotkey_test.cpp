#include "apps/desktop/linux/x11/hotkey.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/desktop/test_display.h"
#include "tests/support/desktop/test_util.h"

// Xlib last, for its macros.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace qev::desktop {
namespace {

TEST(Accelerator, PrimaryModifierIsCtrl) {
  const std::pair<const char*, const char*> cases[] = {
      {"Cmd+Shift+Space", "<Ctrl><Shift>space"},
      {"cmd + shift + space", "<Ctrl><Shift>space"},
      {"CmdOrCtrl+K", "<Ctrl>k"},
      {"Alt+F2", "<Alt>F2"},
      {"Option+Return", "<Alt>Return"},
      {"Super+Esc", "<Super>Escape"},
      {"Space", "space"},
  };
  for (const auto& [text, want] : cases) {
    auto got = Accelerator(text);
    ASSERT_TRUE(got) << text;
    EXPECT_EQ(*got, want) << text;
  }
  EXPECT_EQ(*Accelerator(panelHotkey), "<Ctrl><Shift>space");
}

TEST(Accelerator, RejectsWhatItCannotName) {
  for (const char* text : {"", "Cmd+", "Hyper+Space", "Cmd+Shift+Spacebar", "+"}) {
    EXPECT_FALSE(Accelerator(text)) << text;
  }
}

TEST(HotkeyText, AsPeopleWriteIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"cmd+shift+space", "Ctrl+Shift+Space"},
      {" control + option + k ", "Ctrl+Alt+K"},
      {"super+return", "Super+Enter"},
      {"Alt+F2", "Alt+F2"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(HotkeyText(text), want) << text;
  for (const char* bad : {"ctrl+", "hyper+k", "ctrl+alt+banana"}) {
    EXPECT_FALSE(HotkeyText(bad)) << bad;
  }
}

TEST(HotkeyUsable, AWaylandSessionCountsAsFailed) {
  struct Case {
    const char* display;
    const char* type;
    bool usable;
  };
  const Case cases[] = {
      {nullptr, nullptr, true},      {"", "", true},
      {nullptr, "x11", true},        {nullptr, "tty", true},
      {"wayland-0", nullptr, false}, {"", "wayland", false},
      {nullptr, "Wayland", false},   {"wayland-1", "x11", false},
  };
  for (const auto& c : cases) {
    Status got = HotkeyUsable(c.display, c.type);
    EXPECT_EQ(got.has_value(), c.usable)
        << (c.display ? c.display : "(unset)") << " / " << (c.type ? c.type : "(unset)");
    if (!got) {
      EXPECT_NE(got.error().message.find("Wayland"), std::string::npos);
    }
  }
}

// What the hot-key reported, waited for with a bound.
struct Reports {
  std::mutex mu;
  std::condition_variable changed;
  std::vector<bool> presses;  // caught, per press
  std::vector<std::vector<CaughtKey>> grabs;

  template <class Pred>
  bool waitFor(Pred pred) {
    std::unique_lock lock(mu);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return pred(); });
  }
};

// A client of its own on the display: a mapped window that counts the keys it gets.
struct Client {
  Display* d = XOpenDisplay(nullptr);
  Window w = None;
  Client() {
    w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 100, 0, 0, 0);
    XSelectInput(d, w, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(d, w);
    for (XEvent ev;;) {
      XNextEvent(d, &ev);
      if (ev.type == MapNotify) break;
    }
  }
  ~Client() { XCloseDisplay(d); }
  void focus() {
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
  }
  // The key presses that reached the window so far.
  std::vector<unsigned> pressed() {
    XSync(d, False);
    std::vector<unsigned> out;
    while (XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == KeyPress) out.push_back(ev.xkey.keycode);
    }
    return out;
  }
  void tap(KeySym sym, bool press = true, bool release = true) {
    const unsigned code = XKeysymToKeycode(d, sym);
    if (press) XTestFakeKeyEvent(d, code, True, CurrentTime);
    if (release) XTestFakeKeyEvent(d, code, False, CurrentTime);
  }
  unsigned code(KeySym sym) { return XKeysymToKeycode(d, sym); }
};

class HotkeyX11 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { displayed_ = testing::EnsureDisplay(why_); }
  void SetUp() override {
    ASSERT_TRUE(displayed_) << why_;
    ASSERT_TRUE(hotkey.Bind("<Ctrl><Shift>space", {.catchKeys = [] { return true; },
                                                   .onPress =
                                                       [this](std::uint32_t, bool caught) {
                                                         std::lock_guard lock(seen.mu);
                                                         seen.presses.push_back(caught);
                                                         seen.changed.notify_all();
                                                       },
                                                   .onCaught =
                                                       [this](std::vector<CaughtKey> keys) {
                                                         std::lock_guard lock(seen.mu);
                                                         seen.grabs.push_back(std::move(keys));
                                                         seen.changed.notify_all();
                                                       }}));
    hotkey.SetTarget(panel.w);
  }

  // The hot-key, as a user presses it: down, up.
  void pressHotkey() {
    typist.tap(XK_Control_L, true, false);
    typist.tap(XK_Shift_L, true, false);
    typist.tap(XK_space);
    typist.tap(XK_Shift_L, false, true);
    typist.tap(XK_Control_L, false, true);
  }

  static inline bool displayed_ = false;
  static inline std::string why_;
  Reports seen;
  Client front, panel, typist;
  GlobalHotkey hotkey;  // last: its thread ends before the rest goes
};

// The keys typed right after the hot-key reach neither the window in front nor anyone else;
// they come back in order once the panel has the focus, and later keys go to the panel itself.
TEST_F(HotkeyX11, KeysTypedAtOnceAfterThePressWaitForThePanel) {
  front.focus();
  pressHotkey();
  typist.tap(XK_a);
  typist.tap(XK_b);
  XSync(typist.d, False);
  ASSERT_TRUE(seen.waitFor([&] { return seen.presses.size() == 1; }));
  EXPECT_TRUE(seen.presses[0]);
  // The hot-key's modifiers went down before it, as anywhere; nothing after it.
  EXPECT_EQ(front.pressed(),
            (std::vector<unsigned>{typist.code(XK_Control_L), typist.code(XK_Shift_L)}));
  EXPECT_TRUE(seen.grabs.empty());  // not before the panel has the focus

  panel.focus();
  ASSERT_TRUE(seen.waitFor([&] { return seen.grabs.size() == 1; }));
  std::vector<std::pair<bool, unsigned>> got;
  for (const auto& k : seen.grabs[0]) got.emplace_back(k.press, k.code);
  const unsigned a = typist.code(XK_a), b = typist.code(XK_b);
  EXPECT_EQ(got,
            (std::vector<std::pair<bool, unsigned>>{{true, a}, {false, a}, {true, b}, {false, b}}));

  typist.tap(XK_c);
  XSync(typist.d, False);
  EXPECT_EQ(panel.pressed(), std::vector<unsigned>{typist.code(XK_c)});
  EXPECT_TRUE(front.pressed().empty());
}

// A second press before the panel took the focus hides it: the keyboard is given back at once,
// with nothing handed on, and the next keys reach the window in front again.
TEST_F(HotkeyX11, ASecondPressGivesTheKeyboardBack) {
  front.focus();
  pressHotkey();
  typist.tap(XK_a);
  pressHotkey();
  XSync(typist.d, False);
  ASSERT_TRUE(seen.waitFor([&] { return seen.presses.size() == 2 && seen.grabs.size() == 1; }));
  EXPECT_EQ(seen.presses, (std::vector<bool>{true, false}));
  EXPECT_TRUE(seen.grabs[0].empty());
  typist.tap(XK_b);
  XSync(typist.d, False);
  bool reached = false;
  for (int i = 0; i < 100 && !reached; ++i) {
    for (unsigned code : front.pressed()) reached = reached || code == typist.code(XK_b);
    if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(reached);
}

// The user-data folder in a temporary one.
class FolderData final : public ports::UserData {
 public:
  using ports::UserData::Path;
  explicit FolderData(std::string root) : root_(std::move(root)) {}
  std::string Path(const std::vector<std::string>& parts) override {
    std::string out = root_;
    for (const auto& p : parts) out += "/" + p;
    return out;
  }

 private:
  std::string root_;
};

// A new hot-key is bound at once and kept for the next start; one another program holds is
// refused with the reason, and the old one stays.
TEST(PanelHotkeyX11, TheChosenHotkeyIsBoundAndKept) {
  std::string why;
  ASSERT_TRUE(testing::EnsureDisplay(why)) << why;
  testing::TempDir dir;
  auto data = std::make_shared<FolderData>(dir.path());
  {
    PanelHotkey mine(data, {});
    ASSERT_TRUE(mine.Start());
    EXPECT_EQ(mine.Text(), "Ctrl+Shift+Space");
    ASSERT_TRUE(mine.Change("ctrl+alt+k"));
    EXPECT_EQ(mine.Text(), "Ctrl+Alt+K");

    PanelHotkey theirs(nullptr, {});  // another program, holding Ctrl+Alt+J
    ASSERT_TRUE(theirs.Change("ctrl+alt+j"));
    auto taken = mine.Change("Ctrl+Alt+J");
    ASSERT_FALSE(taken);
    EXPECT_NE(taken.error().message.find("taken"), std::string::npos) << taken.error().message;
    EXPECT_EQ(mine.Text(), "Ctrl+Alt+K");
    EXPECT_FALSE(mine.Change("ctrl+alt+banana"));
    EXPECT_EQ(mine.Text(), "Ctrl+Alt+K");
  }
  // The next start binds the one chosen.
  PanelHotkey next(data, {});
  ASSERT_TRUE(next.Start());
  EXPECT_EQ(next.Text(), "Ctrl+Alt+K");
}

}  // namespace
}  // namespace qev::desktop
