#pragma once

// The panel's remembered position: kept in panel-pos.json for as long as the machine stays up.

#include <cstdint>
#include <optional>
#include <string>

#include "kernel/error.h"

namespace qev::desktop {

struct PanelPoint {
  int X = 0;
  int Y = 0;
  bool operator==(const PanelPoint&) const = default;
};

// The Unix second at which the machine booted: now minus the uptime.
std::int64_t bootEpoch();

// panel-pos.json in QevFolder().
std::string panelPosPath();

// The saved position when the file decodes, was saved in this boot (within 90 s of boot) and
// holds plausible coordinates; nothing otherwise.
std::optional<PanelPoint> loadPanelPos();
std::optional<PanelPoint> loadPanelPos(const std::string& file, std::int64_t boot);

// Writes {"x":..,"y":..,"boot":..} compactly, replacing the file; errors are the caller's to
// ignore.
Status savePanelPos(int x, int y);
Status savePanelPos(const std::string& file, int x, int y, std::int64_t boot);

}  // namespace qev::desktop
