#pragma once

// Placeholders in braces inside snippet bodies and quick-link addresses, filled in at the moment
// of use. Kept free of <expected> so the fuzzer's clang build can compile it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace qev::kernel {

// Expands "{date}", "{time}", "{uuid}", "{clipboard}", "{argument}" and "{selected}" (names
// matched in any case); every other brace group stays as written. "{argument}" and
// "{selected}" expand only when that text is given. now is read in local time; the zero time
// point stands for the current time.
std::string ExpandTokens(std::string_view text, std::optional<std::string_view> argument,
                         std::string_view clipboard, std::optional<std::string_view> selected,
                         std::chrono::system_clock::time_point now = {});

}  // namespace qev::kernel
