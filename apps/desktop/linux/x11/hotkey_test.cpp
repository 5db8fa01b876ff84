#include "apps/desktop/linux/x11/hotkey.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qev::desktop
