#include "contrib/settings/settings.h"

#include <atomic>
#include <mutex>
#include <tuple>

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

// Preferences held in memory; a switch can be made to fail.
class FakePreferences final : public Preferences {
 public:
  bool StartsAtLogin() override { return login; }
  Status SetStartsAtLogin(bool on) override {
    if (refuse) return Fail("the autostart folder is read-only");
    login = on;
    return Ok();
  }
  bool SendsStatistics() override { return statistics; }
  Status SetSendsStatistics(bool on) override {
    statistics = on;
    return Ok();
  }
  std::string Hotkey() override {
    std::lock_guard lock(mu);
    return hotkey;
  }
  Status SetHotkey(const std::string& text) override {
    std::lock_guard lock(mu);
    if (text.ends_with("+x")) return Fail("another program holds it");
    hotkey = text;
    return Ok();
  }
  std::atomic<bool> login = false, statistics = true, refuse = false;
  std::mutex mu;
  std::string hotkey = "Ctrl+Shift+Space";
};

TEST(Settings, EachPreferenceIsARowFilteredByTheTextThenTheSections) {
  auto prefs = std::make_shared<FakePreferences>();
  std::vector<std::string> asked;
  provider p(prefs, {[&](const std::string& filter) {
               asked.push_back(filter);
               return std::vector<kernel::Result>{
                   {.ID = "qev.snippets.new", .Title = "New Snippet", .PrimaryActionTitle = "Add"}};
             }});
  auto inMode = [&](const char* raw) {
    std::vector<std::string> rows;
    for (const auto& r : p.Search({}, kernel::Query{.Raw = raw, .Mode = p.mode})) {
      rows.push_back(r.Title + ": " + r.Subtitle + " [" + r.PrimaryActionTitle + "]");
    }
    return rows;
  };
  using Rows = std::vector<std::string>;
  EXPECT_EQ(inMode(""),
            (Rows{"Hot-key: Ctrl+Shift+Space \u2014 Enter to record a new one, or type one such as "
                  "Ctrl+Alt+Space [Record]",
                  "Start at Login: Off \u2014 start Qev yourself [Turn On]",
                  "Usage Statistics: On \u2014 anonymous usage counts are sent [Turn Off]",
                  "New Snippet:  [Add]"}));
  EXPECT_EQ(inMode(" LOGIN "), (Rows{"Start at Login: Off \u2014 start Qev yourself [Turn On]",
                                     "New Snippet:  [Add]"}));
  EXPECT_EQ(inMode(" ctrl+alt+k "),
            (Rows{"Use ctrl+alt+k as the Hot-key: Now Ctrl+Shift+Space [Change]"}));
  EXPECT_EQ(asked, (std::vector<std::string>{"", "LOGIN"}));
  const auto rows = p.Search({}, kernel::Query{.Raw = "", .Mode = p.mode});
  EXPECT_TRUE(rows[1].StaysInMode);
  EXPECT_EQ(rows[1].Default, (kernel::Invocation{.ID = "qev.settings.toggle.startAtLogin"}));
}

class SettingsLauncher : public qev::testing::LauncherFixture {};

// Enter switches the selected preference and the row shows it at once; a switch that fails
// leaves it as it was.
TEST_F(SettingsLauncher, EnterSwitchesAPreference) {
  auto prefs = std::make_shared<FakePreferences>();
  Register(*launcher, prefs);
  StartLauncher();
  launcher->Show();
  launcher->Input("set");
  ASSERT_TRUE(clock->WaitForTimers(2));
  clock->Advance(std::chrono::milliseconds(100));
  sink->WaitFor([](const kernel::View& v) { return v.Query == "set" && !v.Searching; });
  std::size_t from = sink->Count();
  launcher->Key({kernel::KeyEnter});
  auto v = sink->WaitFor([](const kernel::View& v) { return v.Mode && !v.Searching; }, from);
  ASSERT_EQ(v.Rows.size(), 3u);
  EXPECT_EQ(v.SelectedID, "qev.settings.hotkey");
  EXPECT_EQ(v.Rows[0].RendererHint, "qevHotkey");  // the page records a new one

  from = sink->Count();
  launcher->Key({kernel::KeyDown});
  launcher->Key({kernel::KeyEnter});
  v = sink->WaitFor(
      [](const kernel::View& v) {
        return !v.Searching && v.Rows.size() > 1 && v.Rows[1].PrimaryActionTitle == "Turn Off";
      },
      from);
  EXPECT_TRUE(prefs->login);
  EXPECT_EQ(v.Rows[1].Subtitle, "On \u2014 Qev starts when you log in");
  EXPECT_TRUE(launcher->InMode());
  EXPECT_TRUE(panel->Visible());

  prefs->refuse = true;
  from = sink->Count();
  launcher->Key({kernel::KeyEnter});
  v = sink->WaitFor([](const kernel::View& v) { return v.Toast.has_value(); }, from);
  EXPECT_EQ(v.Toast->Text, "Start at Login was not changed: the autostart folder is read-only");
  EXPECT_TRUE(prefs->login);
  EXPECT_TRUE(panel->Visible());

  // A key combination typed in the field becomes the hot-key, or says why it cannot.
  for (auto [typed, toast, now] :
       {std::tuple{"ctrl+alt+x", "The hot-key was not changed: another program holds it",
                   "Ctrl+Shift+Space"},
        std::tuple{"Ctrl+Alt+K", "The hot-key is now Ctrl+Alt+K", "Ctrl+Alt+K"}}) {
    launcher->Input(typed);
    sink->WaitFor([&](const kernel::View& v) {
      return v.Query == typed && !v.Searching && v.SelectedID == "qev.settings.setHotkey";
    });
    from = sink->Count();
    launcher->Key({kernel::KeyEnter});
    v = sink->WaitFor([](const kernel::View& v) { return v.Toast.has_value(); }, from);
    EXPECT_EQ(v.Toast->Text, toast);
    EXPECT_EQ(prefs->Hotkey(), now);
  }
}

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
