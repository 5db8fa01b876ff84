#pragma once

// The program's one logger: single lines "YYYY/MM/DD HH:MM:SS text" on standard error.

#include <ctime>
#include <string>
#include <string_view>

namespace qev::desktop {

// One line for local time t; a line break is added unless text already ends with one. Other
// line breaks, control characters and bytes that are not UTF-8 are escaped.
std::string FormatLogLine(const std::tm& t, std::string_view text);

// Writes the line for now. Safe from any thread; lines never interleave.
void Log(std::string_view text);

}  // namespace qev::desktop
