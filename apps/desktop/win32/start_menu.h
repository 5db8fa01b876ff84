#pragma once

// The Windows side of the Start Menu catalog: where the shortcut folders are and how a shortcut
// is started. Plain text and a runner call, so it builds and is tested anywhere.

#include <optional>
#include <string>
#include <vector>

#include "kernel/error.h"
#include "ports/host.h"

namespace qev::desktop {

// The variable that names the user's home folder on this system ("USERPROFILE" on Windows).
const char* HomeVariable();

// The machine-wide Start Menu program folder under programData, then the user's under home;
// a folder whose base is absent or empty is left out.
std::vector<std::string> StartMenuRoots(const std::optional<std::string>& programData,
                                        const std::optional<std::string>& home);

// Runs "cmd /C start "" path". The interpreter's own outcome is not reported: only a failure
// to start it is (a shortcut Windows cannot open goes unnoticed).
Status StartShortcut(ports::Runner* runner, const std::string& path);

}  // namespace qev::desktop
