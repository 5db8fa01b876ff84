#include "apps/desktop/hotkey.h"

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

}  // namespace
}  // namespace qev::desktop
