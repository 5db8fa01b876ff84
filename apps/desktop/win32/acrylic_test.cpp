#include "apps/desktop/win32/acrylic.h"

#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qev::desktop {
namespace {

using ::testing::ElementsAre;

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

}  // namespace
}  // namespace qev::desktop
