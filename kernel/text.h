#pragma once

// Unicode helpers over UTF-8 text. Invalid bytes are kept as they are and count as neither
// space, letter nor number.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qev::kernel {

// One decoded code point and the bytes it took; invalid bytes decode as -1, one byte long.
struct Rune {
  std::int32_t cp;
  std::size_t size;
};
Rune DecodeRune(std::string_view s, std::size_t at);

// White space as Unicode's White_Space property defines it.
bool IsSpace(std::int32_t cp);
// Unicode general category L (letters) or N (numbers).
bool IsLetterOrNumber(std::int32_t cp);
// Unicode decimal digit (category Nd).
bool IsDecimalDigit(std::int32_t cp);

std::string TrimSpace(std::string_view s);
// Unicode simple lower-casing, code point by code point.
std::string Lower(std::string_view s);
// Number of code points (an invalid byte counts as one).
std::size_t RuneCount(std::string_view s);
// At most maxBytes of s, cut before a code point that would not fit whole.
std::string_view PrefixBytes(std::string_view s, std::size_t maxBytes);

}  // namespace qev::kernel
