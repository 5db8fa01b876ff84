#pragma once

#include <string>
#include <string_view>

namespace qev::contrib::common {

// Writes one line to standard error: local date and time ("YYYY/MM/DD HH:MM:SS"), a space and
// text. Line breaks and other control characters in text are escaped so that one call is
// always one line.
void Log(std::string_view text);

// The line Log writes, without the trailing line feed; separate so it can be checked.
std::string logLine(std::string_view text);

}  // namespace qev::contrib::common
