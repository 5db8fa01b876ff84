#pragma once

// Unpacking a verified release into its staging folder.

#include <string>
#include <string_view>

#include "kernel/error.h"

namespace qev::desktop::updates {

// True for the file types that are unpacked: zip and gzip-compressed tar.
bool IsArchive(std::string_view filetype);

// Unpacks the archive into dir, which exists and is empty. Entries whose path, or whose link
// target, would land outside dir are refused, as are devices and pipes; nothing of a refused
// archive is left for the caller to trust (it removes dir).
Status Unpack(const std::string& archive, const std::string& dir);

// The path of the regular file called name nearest to the top of dir.
Expected<std::string> FindProgram(const std::string& dir, const std::string& name);

// Whether path, taken relative to a folder (with "." and ".." applied), stays inside it.
bool StaysInside(std::string_view path);

}  // namespace qev::desktop::updates
