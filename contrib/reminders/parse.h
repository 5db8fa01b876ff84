#pragma once

// Reading a due time out of a typed reminder: the command words that start one ("remind me
// to ..."), one date-time expression in English or Spanish, and tidying the title that is left.
// Days and times are computed in the local time zone.

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace qev::contrib::reminders {

using Time = std::chrono::system_clock::time_point;

// The rest of text after the command words, trimmed, in the user's letter case; nullopt when
// text does not begin with them. text arrives trimmed.
std::optional<std::string> captureRemindText(std::string_view text);

struct parsed {
  std::string title;
  std::optional<Time> due;
};

// Finds the highest-priority date-time expression, removes it and cleans what is left.
parsed parseReminderText(std::string_view text, Time now);

// Drops one trailing connector word, folds white-space runs, and trims white space and
// punctuation (symbols stay) from both ends.
std::string cleanReminderTitle(std::string_view text);

// ---- internal to the module ----

// The local calendar fields of t.
std::tm localTm(Time t);
// The local day `days` calendar days after now's, at hour:minute:00. A local time that does not
// exist or is ambiguous is resolved as the C library's normalisation does.
Time localDayAt(Time now, int days, int hour, int minute);

}  // namespace qev::contrib::reminders
