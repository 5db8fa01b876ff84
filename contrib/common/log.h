#pragma once

#include <string>
#include <string_view>

namespace qev::contrib::common {

// Writes one line to standard error: local date and time ("YYYY/MM/DD HH:MM:SS"), a space and
// text, escaped by EscapeLogText so that one call is always one clean line.
void Log(std::string_view text);

// text with line breaks ("\n", "\r"), other control characters and bytes that are not UTF-8
// escaped ("\x01", "\xff"; C1 controls as "\u0085"): what a user's file holds can neither
// break a line nor reach the terminal raw.
std::string EscapeLogText(std::string_view text);

// The line Log writes, without the trailing line feed; separate so it can be checked.
std::string logLine(std::string_view text);

}  // namespace qev::contrib::common
