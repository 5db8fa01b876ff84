#include "contrib/reminders/parse.h"

#include <gtest/gtest.h>

#include "contrib/reminders/test_zone.h"

namespace qev::contrib::reminders {
namespace {

using testing::Show;
using testing::Wednesday;

constexpr const char* none = "";
constexpr const char* now = "now";  // the instant handed in, fractions included

TEST(ParseReminderText, TitleAndDueFromWednesdayAfternoon) {
  struct Case {
    const char* text;
    const char* title;
    const char* due;  // local time and offset, none, or now
  } cases[] = {
      {"Call mom tomorrow at 5pm", "Call mom", "2025-03-06 17:00:00 -0500"},
      {"Call mom tomorrow at 5:30", "Call mom", "2025-03-06 05:30:00 -0500"},
      {"call mom TOMORROW AT 5 PM", "call mom", "2025-03-06 17:00:00 -0500"},
      {"Call mom at 12am", "Call mom", "2025-03-05 00:00:00 -0500"},
      {"Call mom at 12pm", "Call mom", "2025-03-05 12:00:00 -0500"},
      {"Call mom at 0pm", "Call mom", "2025-03-05 12:00:00 -0500"},
      {"Call mom at 13pm", "Call mom", "2025-03-05 13:00:00 -0500"},
      {"Call mom at 13am", "Call mom", "2025-03-05 13:00:00 -0500"},
      {"Call mom at 3", "Call mom", "2025-03-05 03:00:00 -0500"},  // stays in the past
      {"Pay rent today at 09:15 am", "Pay rent", "2025-03-05 09:15:00 -0500"},
      {"Lunch a las 2pm", "Lunch", "2025-03-05 14:00:00 -0500"},
      // Rejected hours and minutes let lower-priority patterns try; here none matches.
      {"Call mom at 25", "Call mom at 25", none},
      {"Call mom at 7:75", "Call mom at 7:75", none},
      {"at 25 tomorrow", "at 25", "2025-03-06 16:20:00 -0500"},
      // Priority goes by pattern, not by position; the match takes its trailing space along.
      {"Call mom at 5 tomorrow", "Call mom tomorrow", "2025-03-05 05:00:00 -0500"},
      {"today report tomorrow", "today report", "2025-03-06 16:20:00 -0500"},
      {"mañana a las 10 comprar pan", "comprar pan", "2025-03-06 10:00:00 -0500"},
      {"MAÑANA A LAS 10 comprar pan", "comprar pan", "2025-03-06 10:00:00 -0500"},
      {"manana 8 correr", "correr", "2025-03-06 08:00:00 -0500"},
      {"Comprar pan para mañana", "Comprar pan", "2025-03-06 16:20:00 -0500"},
      {"Buy milk today", "Buy milk", now},
      {"Pan hoy", "Pan", now},
      // Seven calendar days ahead crosses the change to daylight saving: same wall-clock time.
      {"Report next week", "Report", "2025-03-12 16:20:00 -0400"},
      {"tomorrow", "", "2025-03-06 16:20:00 -0500"},
      {"Call mom  tomorrow at 5pm  please.", "Call mom please", "2025-03-06 17:00:00 -0500"},
      {"Meet Pat", "Meet Pat", none},
      {"Meet Pat at", "Meet Pat", none},
      {"Send report by  ", "Send report", none},
      {"call mom at.", "call mom at", none},  // the connector goes before punctuation does
      {"«(Pay $5 + tip)!»", "Pay $5 + tip", none},
      {"~notes^ #1 @home", "~notes^ #1 @home", none},
      {"\"quoted\"", "quoted", none},
      {"", "", none},
  };
  const Time wednesday = Wednesday();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parseReminderText(c.text, wednesday);
    EXPECT_EQ(got.title, c.title);
    if (c.due == none) {
      EXPECT_FALSE(got.due) << Show(*got.due);
    } else if (c.due == now) {
      EXPECT_EQ(got.due, wednesday);
    } else {
      ASSERT_TRUE(got.due);
      EXPECT_EQ(Show(*got.due), c.due);
      EXPECT_EQ(got.due->time_since_epoch() % std::chrono::seconds(1),
                std::chrono::system_clock::duration::zero());
    }
  }
}

TEST(ParseReminderText, DaysAreCalendarDaysAcrossTheChangeToDaylightSaving) {
  // Saturday before the change: tomorrow is 23 hours away, and 02:30 on Sunday does not exist.
  const Time saturday = testing::Local(2025, 3, 8, 16, 20, 45);
  EXPECT_EQ(Show(*parseReminderText("tomorrow", saturday).due), "2025-03-09 16:20:00 -0400");
  EXPECT_EQ(Show(*parseReminderText("tomorrow at 9am", saturday).due), "2025-03-09 09:00:00 -0400");
  auto skipped = parseReminderText("tomorrow at 2:30", saturday).due;
  ASSERT_TRUE(skipped);
  EXPECT_EQ(Show(*skipped), "2025-03-09 03:30:00 -0400");
}

TEST(CaptureRemindText, CommandWordsAtTheStart) {
  struct Case {
    const char* text;
    std::optional<std::string> rest;
  } cases[] = {
      {"Remind me to Call Mom", "Call Mom"},
      {"REMIND ME TO  buy milk", "buy milk"},
      {"add reminder buy milk", "buy milk"},
      {"Add Reminder to buy milk", "buy milk"},
      {"remind Pat", "Pat"},
      {"remind me to", "to"},  // trimmed input: "remind me " is the first prefix that fits
      {"remind me", "me"},
      {"reminder list", std::nullopt},
      {"please remind me to x", std::nullopt},
      {"remind", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(captureRemindText(c.text), c.rest) << c.text;
}

}  // namespace
}  // namespace qev::contrib::reminders
