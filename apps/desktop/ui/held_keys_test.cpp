#include "apps/desktop/ui/held_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace qev::desktop {
namespace {

using Verdict = KeyGate::Verdict;

KeyStroke press(std::uint32_t time, std::uint16_t code) {
  return {.press = true, .time = time, .code = code};
}
KeyStroke release(std::uint32_t time, std::uint16_t code) {
  return {.press = false, .time = time, .code = code};
}

TEST(KeyGate, WhileThePageLoadsKeysAreHeldUpToTheCapThenDropped) {
  KeyGate gate;
  for (std::size_t i = 0; i < KeyGate::heldCap; ++i) {
    const auto t = static_cast<std::uint32_t>(i);
    ASSERT_EQ(gate.Take(i % 2 ? release(t, 38) : press(t, 38), false), Verdict::Hold) << i;
  }
  EXPECT_EQ(gate.Take(press(9000, 38), false), Verdict::Drop);
  EXPECT_EQ(gate.Take(release(9000, 38), false), Verdict::Drop);
  // Handed over: room for as many again.
  gate.Released();
  EXPECT_EQ(gate.Take(press(9001, 38), false), Verdict::Hold);
}

TEST(KeyGate, ALoadedPageTakesEveryKey) {
  KeyGate gate;
  EXPECT_EQ(gate.Take(press(1, 38), true), Verdict::Pass);
  EXPECT_EQ(gate.Take(release(2, 38), true), Verdict::Pass);
  EXPECT_EQ(gate.Take(press(3, 39), true), Verdict::Pass);
}

// The web view hands a press it did not use back to the window. That second pass must go on
// to it even while a new page loads: held, it would reach the page twice.
TEST(KeyGate, SecondPassesAndBlankPressesGoOnWhileThePageLoads) {
  struct Case {
    const char* name;
    std::vector<KeyStroke> loaded;  // what the view had while the page took keys
    KeyStroke loading;              // then, while it loads
    Verdict want;
  } cases[] = {
      {"the second pass of a press", {press(10, 38)}, press(10, 38), Verdict::Pass},
      {"the same key pressed again later", {press(10, 38)}, press(11, 38), Verdict::Hold},
      {"another key at the same time", {press(10, 38)}, press(10, 39), Verdict::Hold},
      {"a release is never a second pass", {press(10, 38)}, release(10, 38), Verdict::Hold},
      {"a blank press", {}, {.press = true, .blank = true, .time = 5}, Verdict::Pass},
  };
  for (const auto& c : cases) {
    KeyGate gate;
    for (const KeyStroke& k : c.loaded) ASSERT_EQ(gate.Take(k, true), Verdict::Pass) << c.name;
    EXPECT_EQ(gate.Take(c.loading, false), c.want) << c.name;
  }
}

TEST(KeyGate, OnlyTheLatestPressesAreRemembered) {
  KeyGate gate;
  for (std::uint32_t t = 0; t <= KeyGate::passedCap; ++t) gate.Take(press(t, 38), true);
  // The first of passedCap + 1 presses is forgotten, the second is not.
  EXPECT_EQ(gate.Take(press(0, 38), false), Verdict::Hold);
  EXPECT_EQ(gate.Take(press(1, 38), false), Verdict::Pass);
}

}  // namespace
}  // namespace qev::desktop
