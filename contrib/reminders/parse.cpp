#include "contrib/reminders/parse.h"

#include <re2/re2.h>
#include <utf8proc.h>

#include <algorithm>
#include <cassert>
#include <ctime>
#include <memory>
#include <vector>

#include "kernel/text.h"

namespace qev::contrib::reminders {

namespace {

using std::chrono::system_clock;

enum class when {
  todayAt,     // today at the captured time
  tomorrowAt,  // tomorrow at the captured time
  nextWeek,    // seven days ahead at the current hour and minute
  tomorrow,    // tomorrow at the current hour and minute
  now,         // the current instant
};

struct datePattern {
  std::unique_ptr<const RE2> re;
  when kind;
};

std::unique_ptr<const RE2> compile(const char* text) {
  // Default options: UTF-8 and leftmost-first, so "(?i)" folds "ñ" with "Ñ".
  auto re = std::make_unique<const RE2>(text);
  assert(re->ok());
  return re;
}

// In priority order: the first pattern that yields a hit wins, wherever it stands in the text.
const std::vector<datePattern>& datePatterns() {
  static const std::vector<datePattern> all = [] {
    std::vector<datePattern> v;
    auto add = [&](const char* text, when kind) { v.push_back({compile(text), kind}); };
    add(R"((?i)\btomorrow\s+at\s+(\d{1,2})(?::(\d{2}))?\s*(am|pm)?\b)", when::tomorrowAt);
    add(R"((?i)\btoday\s+at\s+(\d{1,2})(?::(\d{2}))?\s*(am|pm)?\b)", when::todayAt);
    add(R"((?i)\bma[nñ]ana\s+(?:a las\s+)?(\d{1,2})(?::(\d{2}))?\s*(am|pm)?\b)", when::tomorrowAt);
    add(R"((?i)\bat\s+(\d{1,2})(?::(\d{2}))?\s*(am|pm)?\b)", when::todayAt);
    add(R"((?i)\ba las\s+(\d{1,2})(?::(\d{2}))?\s*(am|pm)?\b)", when::todayAt);
    add(R"((?i)\bnext\s+week\b)", when::nextWeek);
    add(R"((?i)\btomorrow\b)", when::tomorrow);
    add(R"((?i)\bma[nñ]ana\b)", when::tomorrow);
    add(R"((?i)\btoday\b)", when::now);
    add(R"((?i)\bhoy\b)", when::now);
    return v;
  }();
  return all;
}

const RE2& trailingConnector() {
  static const auto re = compile(R"((?i)\b(on|at|by|para|el|a las)\s*$)");
  return *re;
}

const RE2& whiteSpaceRun() {
  static const auto re = compile(R"(\s+)");
  return *re;
}

struct hit {
  std::size_t start = 0;
  std::size_t end = 0;
  Time due;
};

int decimal(re2::StringPiece digits) {
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

std::optional<hit> match(const datePattern& p, std::string_view text, Time now) {
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece groups[4];
  const bool timed = p.kind == when::todayAt || p.kind == when::tomorrowAt;
  if (!p.re->Match(input, 0, input.size(), RE2::UNANCHORED, groups, timed ? 4 : 1)) {
    return std::nullopt;
  }
  hit h{.start = static_cast<std::size_t>(groups[0].data() - text.data())};
  h.end = h.start + groups[0].size();

  switch (p.kind) {
    case when::todayAt:
    case when::tomorrowAt: {
      int hour = decimal(groups[1]);
      int minute = groups[2].data() ? decimal(groups[2]) : 0;
      std::string marker = kernel::Lower(std::string_view(groups[3].data(), groups[3].size()));
      if (marker == "pm" && hour < 12) hour += 12;
      if (marker == "am" && hour == 12) hour = 0;
      if (hour > 23 || minute > 59) return std::nullopt;
      h.due = localDayAt(now, p.kind == when::tomorrowAt ? 1 : 0, hour, minute);
      break;
    }
    case when::nextWeek:
    case when::tomorrow: {
      std::tm local = localTm(now);
      h.due = localDayAt(now, p.kind == when::nextWeek ? 7 : 1, local.tm_hour, local.tm_min);
      break;
    }
    case when::now:
      h.due = now;
      break;
  }
  return h;
}

bool isPunctuation(std::int32_t cp) {
  if (cp < 0) return false;
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::tm localTm(Time t) {
  std::time_t secs = system_clock::to_time_t(t);
  std::tm out{};
  ::localtime_r(&secs, &out);
  return out;
}

Time localDayAt(Time now, int days, int hour, int minute) {
  std::tm base = localTm(now);
  std::tm t{};
  t.tm_year = base.tm_year;
  t.tm_mon = base.tm_mon;
  t.tm_mday = base.tm_mday + days;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_isdst = -1;  // let the zone's rules decide, also across a daylight-saving change
  return system_clock::from_time_t(std::mktime(&t));
}

std::optional<std::string> captureRemindText(std::string_view text) {
  static constexpr std::string_view prefixes[] = {"remind me to ", "remind me ", "remind ",
                                                  "add reminder to ", "add reminder "};
  const std::string folded = kernel::Lower(text);
  for (std::string_view prefix : prefixes) {
    // The prefixes are ASCII, so the bytes they cover in the folded copy are as many in text.
    if (folded.starts_with(prefix)) {
      return kernel::TrimSpace(text.substr(std::min(prefix.size(), text.size())));
    }
  }
  return std::nullopt;
}

parsed parseReminderText(std::string_view text, Time now) {
  for (const auto& p : datePatterns()) {
    if (auto h = match(p, text, now)) {
      std::string rest(text.substr(0, h->start));
      rest += text.substr(h->end);
      return {cleanReminderTitle(rest), h->due};
    }
  }
  return {cleanReminderTitle(text), std::nullopt};
}

std::string cleanReminderTitle(std::string_view text) {
  std::string s(text);
  re2::StringPiece connector;
  if (trailingConnector().Match(s, 0, s.size(), RE2::UNANCHORED, &connector, 1)) {
    s.resize(static_cast<std::size_t>(connector.data() - s.data()));
  }
  RE2::GlobalReplace(&s, whiteSpaceRun(), " ");
  s = kernel::TrimSpace(s);

  auto trimmed = [](std::int32_t cp) { return kernel::IsSpace(cp) || isPunctuation(cp); };
  std::size_t begin = 0;
  while (begin < s.size()) {
    auto r = kernel::DecodeRune(s, begin);
    if (!trimmed(r.cp)) break;
    begin += r.size;
  }
  std::size_t end = begin;  // just past the last character that stays
  for (std::size_t at = begin; at < s.size();) {
    auto r = kernel::DecodeRune(s, at);
    at += r.size;
    if (!trimmed(r.cp)) end = at;
  }
  return s.substr(begin, end - begin);
}

}  // namespace qev::contrib::reminders
