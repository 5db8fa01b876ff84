#include "contrib/windows/windows.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "contrib/common/test_clock.h"
#include "kernel/score.h"
#include "tests/support/launcher_fixture.h"

namespace qev::contrib::windows {
namespace {

class RecordingManager final : public Manager {
 public:
  explicit RecordingManager(Status outcome = Ok()) : outcome_(std::move(outcome)) {}
  Status Apply(const Layout& layout) override {
    std::lock_guard lock(mu_);
    applied_.push_back(layout);
    return outcome_;
  }
  std::vector<Layout> Applied() {
    std::lock_guard lock(mu_);
    return applied_;
  }

 private:
  std::mutex mu_;
  Status outcome_;
  std::vector<Layout> applied_;
};

std::vector<kernel::Result> search(const std::string& raw, kernel::ModeRef mode = nullptr) {
  provider p;
  return p.Search(kernel::Context(), kernel::Query{.Raw = raw, .Mode = std::move(mode)});
}

TEST(WindowsSearch, MatchesByTitleAndKeyword) {
  using Titles = std::vector<std::string>;
  const Titles halves{"Left Half", "Right Half", "Top Half", "Bottom Half"};
  struct Case {
    std::string raw;
    Titles titles;
  } cases[] = {
      {"half", halves},
      {"snap", halves},
      {"third", {"Left Third", "Center Third", "Right Third"}},
      {"middle", {"Center", "Center Third"}},
      {"move", {"Move to Next Display", "Move to Previous Display"}},
      {"prev", {"Move to Previous Display"}},
      {"center", {"Center", "Center Third"}},
      {" MAX ", {"Maximize"}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& c : cases) {
    Titles got;
    for (const auto& r : search(c.raw)) got.push_back(r.Title);
    EXPECT_EQ(got, c.titles) << c.raw;
  }
  auto mode = std::make_shared<kernel::Mode>(kernel::Mode{.ID = "qev.clipboard"});
  EXPECT_TRUE(search("half", mode).empty());
}

TEST(WindowsSearch, RowsAndRelevance) {
  auto rows = search("center");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Relevance, 1000);  // the title itself
  EXPECT_EQ(rows[1].Relevance, 900);   // the title's prefix
  const auto& r = rows[1];
  EXPECT_EQ(r.ID, "qev.windows.row.qev.windows.centerThird");
  EXPECT_EQ(r.Subtitle, "Snap to the middle third");
  EXPECT_EQ(r.Icon, (kernel::Icon{kernel::IconTile, "rectangle.centerthird.inset.filled", "pink"}));
  EXPECT_EQ(r.Default, (kernel::Invocation{.ID = "qev.windows.centerThird"}));
  EXPECT_EQ(r.StableIdentity, "qev.windows.qev.windows.centerThird");
  EXPECT_EQ(r.PrimaryActionTitle, "");
  EXPECT_TRUE(r.Actions.empty());

  // Each layout has a symbol of its own; a keyword-only match scores on the keywords.
  std::set<std::string> symbols;
  for (const auto& a : catalogue()) symbols.insert(a.symbol);
  EXPECT_EQ(symbols.size(), catalogue().size());
  auto prev = search("prev");
  ASSERT_EQ(prev.size(), 1u);
  const auto& last = catalogue().back();
  std::vector<std::string> others = last.keywords;
  others.push_back(last.subtitle);
  EXPECT_EQ(prev[0].Relevance, kernel::ScoreAll("prev", last.title, others));
  ASSERT_EQ(catalogue().size(), 15u);
}

class WindowsLauncher : public qev::testing::LauncherFixture {
 protected:
  WindowsLauncher() {
    host.Clock = std::make_shared<common::testing::InstantClock>();
    launcher = kernel::Launcher::New(host, panel, sink);
  }
  void Choose(const std::string& text, std::size_t row = 0) {
    launcher->Show();
    kernel::View v = Type(text);
    ASSERT_GT(v.Rows.size(), row) << text;
    for (std::size_t i = 0; i < row; ++i) launcher->Key({kernel::KeyDown});
    launcher->Key({kernel::KeyEnter});
    Flush();
  }
};

TEST_F(WindowsLauncher, EachRowAppliesItsLayoutAndHides) {
  auto manager = std::make_shared<RecordingManager>(Fail("no window"));
  Register(*launcher, manager);
  StartLauncher();
  Choose("left half");
  EXPECT_FALSE(panel->Visible());  // even when the manager fails
  Choose("top right quarter");
  Choose("maximize");
  Choose("next");
  EXPECT_EQ(manager->Applied(),
            (std::vector<Layout>{"leftHalf", "topRight", "maximize", "nextDisplay"}));
}

TEST_F(WindowsLauncher, WithoutAManagerOnlyHides) {
  Register(*launcher, nullptr);
  StartLauncher();
  Choose("center");
  EXPECT_FALSE(panel->Visible());
}

}  // namespace
}  // namespace qev::contrib::windows
