#pragma once

// The panel's backdrop on Windows: the acrylic sequence of Desktop Window Manager calls, kept
// as portable logic behind the DWM interface so it builds and is tested anywhere. It reports
// its steps through an AcrylicLog.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace qev::desktop {

using AcrylicLog = std::function<void(const std::string& line)>;

// Records handed to the Desktop Window Manager, in the layouts Windows fixes.
struct margins {
  std::int32_t CxLeftWidth = 0;
  std::int32_t CxRightWidth = 0;
  std::int32_t CyTopHeight = 0;
  std::int32_t CyBottomHeight = 0;
};
struct dwmBlurBehind {
  std::uint32_t DwFlags = 0;
  std::int32_t FEnable = 0;
  std::uintptr_t HRgnBlur = 0;
  std::int32_t FTransitionOnMaximized = 0;
};
struct accentPolicy {
  std::uint32_t AccentState = 0;
  std::uint32_t AccentFlags = 0;
  std::uint32_t GradientColor = 0;
  std::uint32_t AnimationId = 0;
};
struct windowCompositionAttribData {
  std::uint32_t Attrib = 0;
  void* PvData = nullptr;
  std::size_t CbData = 0;
};
static_assert(sizeof(margins) == 16);
static_assert(sizeof(accentPolicy) == 16);

// The Windows calls for one window. Results are the raw return registers.
class DWM {
 public:
  virtual ~DWM() = default;
  // The native window handle; 0 when the window has none.
  virtual std::uint64_t Handle() = 0;
  virtual std::uint64_t ExtendFrameIntoClientArea(const margins& m) = 0;
  virtual std::uint64_t SetWindowAttribute(std::uint32_t attribute, const void* value,
                                           std::uint32_t size) = 0;
  // The return value and the system's last-error text.
  virtual std::pair<std::uint64_t, std::string> EnableBlurBehindWindow(const dwmBlurBehind& b) = 0;
  virtual std::uint64_t SetWindowCompositionAttribute(const windowCompositionAttribData& d) = 0;
};

// The acrylic sequence on one window (absent: nullptr). Every step runs even when an earlier one
// failed; ok when the system backdrop or the blur behind succeeded (0) or the accent policy took
// (non-zero).
bool ApplyDWMAcrylic(DWM* window, const AcrylicLog& log);

}  // namespace qev::desktop
