#include "apps/desktop/linux/state/position.h"

#include <time.h>

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "apps/desktop/linux/state/userdata.h"
#include "contrib/common/store_file.h"

namespace qev::desktop {

namespace {

constexpr std::int64_t bootTolerance = 90;
constexpr std::int64_t lowBound = -5000;
constexpr std::int64_t highBound = 20000;

// A missing key or null leaves the field zero; anything but a whole number fails the decode.
bool intField(const nlohmann::json& obj, const char* key, std::int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (it->is_number_unsigned()) {
    auto u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(u);
    return true;
  }
  if (!it->is_number_integer()) return false;
  out = it->get<std::int64_t>();
  return true;
}

}  // namespace

std::int64_t bootEpoch() {
  timespec up{};
  ::clock_gettime(CLOCK_BOOTTIME, &up);
  return static_cast<std::int64_t>(::time(nullptr)) - static_cast<std::int64_t>(up.tv_sec);
}

std::string panelPosPath() {
  return QevFolder() + "/panel-pos.json";
}

std::optional<PanelPoint> loadPanelPos() {
  return loadPanelPos(panelPosPath(), bootEpoch());
}

std::optional<PanelPoint> loadPanelPos(const std::string& file, std::int64_t boot) {
  // Read on each show: whatever else is put at the name must not block or flood it.
  auto text = contrib::common::ReadRegularFile(file, 64 * 1024);
  if (!text || !*text) return std::nullopt;

  auto doc = nlohmann::json::parse(**text, nullptr, false);
  if (doc.is_discarded() || !(doc.is_object() || doc.is_null())) return std::nullopt;
  std::int64_t x = 0, y = 0, saved = 0;
  if (doc.is_object() &&
      (!intField(doc, "x", x) || !intField(doc, "y", y) || !intField(doc, "boot", saved))) {
    return std::nullopt;
  }
  // Compared without overflow: the stored second may be anything.
  const __int128 diff = static_cast<__int128>(saved) - boot;
  if (diff > bootTolerance || diff < -bootTolerance) return std::nullopt;
  if (x < lowBound || y < lowBound || x > highBound || y > highBound) return std::nullopt;
  return PanelPoint{static_cast<int>(x), static_cast<int>(y)};
}

Status savePanelPos(int x, int y) {
  return savePanelPos(panelPosPath(), x, y, bootEpoch());
}

Status savePanelPos(const std::string& file, int x, int y, std::int64_t boot) {
  return contrib::common::WriteFileAtomic(
      file, fmt::format("{{\"x\":{},\"y\":{},\"boot\":{}}}", x, y, boot));
}

}  // namespace qev::desktop
