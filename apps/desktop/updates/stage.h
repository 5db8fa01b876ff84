#pragma once

// Unpacking a verified release into its staging folder.

#include <string>
#include <string_view>

#include "kernel/error.h"

namespace qev::desktop::updates {

// True for the file types that are unpacked: zip and gzip-compressed tar.
bool IsArchive(std::string_view filetype);

// Unpacks the archive into dir, which exists and is empty. Entries whose path, or whose link
// target, would land outside dir are refused, with the archive's own links followed (a link to
// "." makes "link/.." leave dir), as are devices and pipes; nothing of a refused archive is left
// for the caller to trust (it removes dir).
Status Unpack(const std::string& archive, const std::string& dir);

// A release is an archive holding the two programs side by side: qev, the front users and
// shortcuts run, and qev-desktop, the desktop program the front starts. They sit at the
// archive's top or in one folder of it (usually "qev-<version>/"); anything else is ignored.
inline constexpr const char* releaseFront = "qev";
inline constexpr const char* releaseDesktop = "qev-desktop";

struct ProgramPair {
  std::string Front, Desktop;
};

// The pair in an unpacked release: the regular file qev-desktop nearest to the top of dir and the
// regular file qev beside it.
Expected<ProgramPair> FindPrograms(const std::string& dir);

// Whether path, taken relative to a folder (with "." and ".." applied), stays inside it.
bool StaysInside(std::string_view path);

}  // namespace qev::desktop::updates
