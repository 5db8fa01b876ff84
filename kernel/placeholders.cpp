#include "kernel/placeholders.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "kernel/text.h"

namespace qev::kernel {

namespace {

// A brace group's name is 1 to 63 bytes, so its "}" lies at most this far after the "{".
constexpr std::size_t maxCloseDistance = 64;

constexpr const char* monthAbbrevs[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::tm localTime(std::chrono::system_clock::time_point now) {
  if (now == std::chrono::system_clock::time_point{}) now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// Fixed English forms: the user's locale must not change what a snippet pastes.
std::string formatDate(const std::tm& tm) {
  std::string out = monthAbbrevs[tm.tm_mon % 12];
  out += ' ';
  out += std::to_string(tm.tm_mday);
  out += ", ";
  std::string year = std::to_string(tm.tm_year + 1900);
  if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
  out += year;
  return out;
}

std::string formatTime(const std::tm& tm) {
  int hour = tm.tm_hour % 12;
  if (hour == 0) hour = 12;
  std::string out = std::to_string(hour);
  out += ':';
  if (tm.tm_min < 10) out += '0';
  out += std::to_string(tm.tm_min);
  out += tm.tm_hour < 12 ? " AM" : " PM";
  return out;
}

std::string newUUID() {
  std::uint8_t b[16];
  std::size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "00000000-0000-4000-8000-000000000000";
    got += static_cast<std::size_t>(n);
  }
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < sizeof b; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0x0F];
  }
  return out;
}

std::optional<std::string> resolveToken(std::string_view name,
                                        std::optional<std::string_view> argument,
                                        std::string_view clipboard,
                                        std::optional<std::string_view> selected,
                                        std::chrono::system_clock::time_point now) {
  if (name == "date") return formatDate(localTime(now));
  if (name == "time") return formatTime(localTime(now));
  if (name == "uuid") return newUUID();
  if (name == "argument" && argument) return std::string(*argument);
  if (name == "selected" && selected) return std::string(*selected);
  if (name == "clipboard") return std::string(clipboard);
  return std::nullopt;
}

}  // namespace

std::string ExpandTokens(std::string_view text, std::optional<std::string_view> argument,
                         std::string_view clipboard, std::optional<std::string_view> selected,
                         std::chrono::system_clock::time_point now) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '{') {
      out += text[i++];
      continue;
    }
    // Only a "}" within reach can close a group, so look no further: this keeps long runs of
    // unclosed braces linear.
    std::string_view reach = text.substr(i + 1, maxCloseDistance);
    std::size_t close = reach.find('}');
    if (close == std::string_view::npos || close == 0) {
      out += '{';
      ++i;
      continue;
    }
    std::string_view group = text.substr(i, close + 2);
    std::string_view name = reach.substr(0, close);
    if (auto value = resolveToken(Lower(name), argument, clipboard, selected, now)) {
      out += *value;
    } else {
      out += group;
    }
    i += group.size();
  }
  return out;
}

}  // namespace qev::kernel
