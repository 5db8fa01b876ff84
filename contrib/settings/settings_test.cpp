#include "contrib/settings/settings.h"

#include <gtest/gtest.h>

#include "tests/support/launcher_fixture.h"

namespace qev::contrib::settings {
namespace {

TEST(Settings, EntryForBeginningsOfTheWord) {
  provider p;
  struct Case {
    std::string raw;
    bool entry;
  } cases[] = {
      {"s", true},          {"SET", true},        {" settings ", true}, {"Settings", true},
      {"setting s", false}, {"settingsx", false}, {"config", false},    {"", false},
      {"  ", false},        {"ettings", false},
  };
  for (const auto& c : cases) {
    auto rows = p.Search({}, kernel::Query{.Raw = c.raw});
    ASSERT_EQ(rows.size(), c.entry ? 1u : 0u) << c.raw;
    if (!c.entry) continue;
    const auto& r = rows[0];
    EXPECT_EQ(r.ID, "qev.settings.entry");
    EXPECT_EQ(r.Title, "Settings");
    EXPECT_EQ(r.Subtitle, "Configure Qev \u2014 hotkeys, permissions, themes");
    EXPECT_EQ(r.Icon, (kernel::Icon{kernel::IconSymbol, "gearshape.fill"}));
    EXPECT_EQ(r.Default, (kernel::Invocation{.ID = "qev.settings.open"}));
    EXPECT_EQ(r.PrimaryActionTitle, "Enter Mode");
    EXPECT_EQ(r.RendererHint, "qevSettingsEntry");
    EXPECT_EQ(r.EntersMode, p.mode);
    EXPECT_FALSE(r.Relevance);
  }

  EXPECT_EQ(p.mode->ID, "qev.settings");
  EXPECT_EQ(p.mode->DisplayName, "Settings");
  EXPECT_EQ(p.mode->Placeholder, "Settings");
  EXPECT_EQ(p.mode->OwnerProviderID, "qev.settings");
  EXPECT_TRUE(p.mode->Bindings.empty());
  EXPECT_FALSE(p.mode->Multiline);

  for (const char* raw : {"", "anything", "settings"}) {
    auto rows = p.Search({}, kernel::Query{.Raw = raw, .Mode = p.mode});
    ASSERT_EQ(rows.size(), 1u) << raw;
    EXPECT_EQ(rows[0].ID, "qev.settings.panel");
    EXPECT_EQ(rows[0].Title, "Settings");
    EXPECT_EQ(rows[0].Default, (kernel::Invocation{.ID = "qev.settings.noop"}));
    EXPECT_EQ(rows[0].PrimaryActionTitle, "No Action");
    EXPECT_EQ(rows[0].RendererHint, "settings");
    EXPECT_TRUE(rows[0].StaysInMode);
  }
}

class SettingsLauncher : public qev::testing::LauncherFixture {};

TEST_F(SettingsLauncher, EnterTheModeAndStayInIt) {
  Register(*launcher);
  StartLauncher();
  launcher->Show();
  launcher->Input("set");
  // Held back at top level: the spinner's and the hold-back's timers.
  ASSERT_TRUE(clock->WaitForTimers(2));
  clock->Advance(std::chrono::milliseconds(100));
  auto v = sink->WaitFor([](const kernel::View& v) { return v.Query == "set" && !v.Searching; });
  ASSERT_EQ(v.Rows.size(), 1u);
  EXPECT_EQ(v.Rows[0].ID, "qev.settings.entry");

  std::size_t from = sink->Count();
  launcher->Key({kernel::KeyEnter});
  v = sink->WaitFor([](const kernel::View& v) { return v.Mode && !v.Searching; }, from);
  EXPECT_EQ(v.Mode->ID, "qev.settings");
  ASSERT_EQ(v.Rows.size(), 1u);
  EXPECT_EQ(v.Rows[0].ID, "qev.settings.panel");

  launcher->Key({kernel::KeyEnter});  // does nothing
  Flush();
  EXPECT_TRUE(launcher->InMode());
  EXPECT_TRUE(panel->Visible());
}

}  // namespace
}  // namespace qev::contrib::settings
