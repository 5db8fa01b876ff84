#include "apps/desktop/win32/acrylic.h"

#include <fmt/format.h>

namespace qev::desktop {

namespace {

constexpr std::uint32_t attrCornerPreference = 33;
constexpr std::uint32_t cornerRound = 2;
constexpr std::uint32_t attrSystemBackdrop = 38;
constexpr std::uint32_t backdropTransient = 3;
constexpr std::uint32_t blurBehindEnable = 1;
constexpr std::uint32_t attribAccentPolicy = 19;
constexpr std::uint32_t accentAcrylicBlur = 4;
constexpr std::uint32_t accentFlags = 2;
// Near-black at 60 % opacity; bytes from low to high are red, green, blue, alpha.
constexpr std::uint32_t acrylicTint = 0x991C1C1E;

}  // namespace

bool ApplyDWMAcrylic(DWM* window, const AcrylicLog& log) {
  if (!window) return false;
  const std::uint64_t hwnd = window->Handle();
  log(fmt::format("hwnd={}", hwnd));
  if (hwnd == 0) return false;

  const std::uint64_t extend = window->ExtendFrameIntoClientArea(margins{-1, -1, -1, -1});
  log(fmt::format("extendFrame r={}", extend));

  const std::uint32_t corner = cornerRound;
  window->SetWindowAttribute(attrCornerPreference, &corner, sizeof corner);

  const auto [blur, blurErr] = window->EnableBlurBehindWindow(
      dwmBlurBehind{.DwFlags = blurBehindEnable, .FEnable = 1, .HRgnBlur = 0});
  log(fmt::format("blurBehind r={} e={}", blur, blurErr));

  const std::uint32_t backdrop = backdropTransient;
  const std::uint64_t system =
      window->SetWindowAttribute(attrSystemBackdrop, &backdrop, sizeof backdrop);
  log(fmt::format("systemBackdrop r={}", system));

  accentPolicy policy{.AccentState = accentAcrylicBlur,
                      .AccentFlags = accentFlags,
                      .GradientColor = acrylicTint,
                      .AnimationId = 0};
  const std::uint64_t accent = window->SetWindowCompositionAttribute(
      windowCompositionAttribData{.Attrib = attribAccentPolicy, .PvData = &policy, .CbData = 16});
  log(fmt::format("accentAcrylic r={}", accent));

  const bool ok = system == 0 || accent != 0 || blur == 0;
  log(fmt::format("ok={}", ok));
  return ok;
}

}  // namespace qev::desktop
