#include "contrib/calendar/calendar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "ports/fake.h"
#include "tests/support/launcher_fixture.h"

namespace qev::contrib::calendar {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Five hours behind UTC all year, so the expected texts do not depend on the machine's zone.
class LocalZone : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("TZ", "XST5", 1);
    tzset();
  }
};
const auto* zone = ::testing::AddGlobalTestEnvironment(new LocalZone);

// A local wall-clock time in that zone.
ports::Time at(int y, unsigned mo, unsigned d, int h, int mi) {
  return ports::Time(sys_days{year{y} / month{mo} / day{d}} + hours(h + 5) + minutes(mi));
}

class FakeSource final : public Source {
 public:
  explicit FakeSource(bool authorized = true) : authorized_(authorized) {}

  bool Authorized() override { return authorized_; }
  std::vector<Event> EventsForward(const kernel::Context&, int days) override {
    std::lock_guard lock(mu_);
    days_.push_back(days);
    return events_;
  }
  Expected<std::optional<Meeting>> NextMeeting(const kernel::Context&) override {
    std::lock_guard lock(mu_);
    ++meetingCalls_;
    if (unreachable_) return Fail("calendar: no answer");
    return meeting_;
  }
  bool RequestAccess(const kernel::Context& ctx) override {
    EXPECT_FALSE(ctx.Done());
    std::lock_guard lock(mu_);
    ++requests_;
    return grant_;
  }

  void SetEvents(std::vector<Event> e) {
    std::lock_guard lock(mu_);
    events_ = std::move(e);
  }
  void SetMeeting(std::optional<Meeting> m) {
    std::lock_guard lock(mu_);
    meeting_ = std::move(m);
  }
  void SetUnreachable() {
    std::lock_guard lock(mu_);
    unreachable_ = true;
  }
  void SetGrant(bool g) {
    std::lock_guard lock(mu_);
    grant_ = g;
  }
  std::vector<int> Days() {
    std::lock_guard lock(mu_);
    return days_;
  }
  int MeetingCalls() {
    std::lock_guard lock(mu_);
    return meetingCalls_;
  }
  int Requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  const bool authorized_;
  std::mutex mu_;
  bool unreachable_ = false;
  std::vector<Event> events_;
  std::optional<Meeting> meeting_;
  bool grant_ = false;
  std::vector<int> days_;
  int meetingCalls_ = 0;
  int requests_ = 0;
};

using Calls = std::vector<ports::DesktopCall>;

std::vector<std::string> ids(const std::vector<kernel::Result>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.ID);
  return out;
}

std::vector<std::string> actionIDs(const kernel::Result& r) {
  std::vector<std::string> out;
  for (const auto& a : r.Actions) out.push_back(a.ID);
  return out;
}

kernel::Invocation inv(std::string id, std::optional<std::string> arg = std::nullopt) {
  kernel::Invocation i{.ID = std::move(id)};
  if (arg) i.Arg = kernel::StringArg(*arg);
  return i;
}

const Event standup{.ID = "E1",
                    .Title = "Standup",
                    .Start = at(2025, 3, 6, 9, 0),
                    .End = at(2025, 3, 6, 10, 30),
                    .Location = "Room 4",
                    .CalendarTitle = "Work",
                    .MeetingURL = "https://meet.example.com/abc-defg"};
const Event lunch{.ID = "E2",
                  .Title = "Lunch with Ana",
                  .Start = at(2025, 3, 6, 12, 0),
                  .End = at(2025, 3, 6, 13, 0)};

// ---- search ----

TEST(CalendarSearch, TopLevel) {
  const Meeting meeting{.Title = "Standup", .URL = "https://meet.example.com/x"};
  auto withMeeting = std::make_shared<FakeSource>();
  withMeeting->SetMeeting(meeting);
  auto noMeeting = std::make_shared<FakeSource>();
  auto denied = std::make_shared<FakeSource>(false);
  auto silent = std::make_shared<FakeSource>();
  silent->SetMeeting(meeting);
  silent->SetUnreachable();

  struct Case {
    std::shared_ptr<Source> source;
    std::string raw;
    std::vector<std::string> rows;
  } cases[] = {
      {withMeeting, "cal", {"qev.calendar.entry"}},
      {withMeeting, " Agenda ", {"qev.calendar.entry"}},
      {withMeeting, "join", {"qev.calendar.joinNext"}},
      {withMeeting, "me", {"qev.calendar.joinNext"}},
      {withMeeting, "MEETING", {"qev.calendar.joinNext"}},
      {withMeeting, "join standup", {"qev.calendar.joinNext"}},
      {withMeeting, "nex", {"qev.calendar.joinNext"}},
      {withMeeting, "calendars", {}},
      {withMeeting, "xyz", {}},
      {withMeeting, "", {}},
      {withMeeting, "  ", {}},
      {noMeeting, "join", {"qev.calendar.noUpcomingMeeting"}},
      {silent, "join", {"qev.calendar.unreachable"}},
      {silent, "cal", {"qev.calendar.entry"}},
      {denied, "cal", {"qev.calendar.entry", "qev.calendar.requestAccess"}},
      {denied, "join", {}},
      {nullptr, "events", {"qev.calendar.entry", "qev.calendar.requestAccess"}},
      {nullptr, "join", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    provider p(c.source);
    EXPECT_EQ(ids(p.Search(kernel::Context(), {.Raw = c.raw})), c.rows);
  }
  EXPECT_EQ(denied->MeetingCalls(), 0);

  provider p(withMeeting);
  auto rows = p.Search(kernel::Context(), {.Raw = "cal"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].EntersMode, p.Mode());
  EXPECT_EQ(rows[0].Default, inv("qev.calendar.noop"));
  EXPECT_EQ(rows[0].Icon, (kernel::Icon{kernel::IconTile, "calendar", "red"}));
  EXPECT_EQ(p.Mode()->Placeholder, "Filter events\u2026");

  provider without(noMeeting);
  rows = without.Search(kernel::Context(), {.Raw = "join"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Relevance, 100);
  EXPECT_TRUE(rows[0].SkipFrecency);
  EXPECT_EQ(rows[0].Default, inv("qev.calendar.openApp"));

  // A store that did not answer is said so, and Enter asks it again.
  provider unanswered(silent);
  rows = unanswered.Search(kernel::Context(), {.Raw = "join"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Title, "Calendar Not Reachable");
  EXPECT_EQ(rows[0].Default, inv("qev.calendar.retry"));
}

TEST(CalendarSearch, JoinRowNamesTheMeetingsHost) {
  struct Case {
    std::string url, host;
  } cases[] = {
      {"https://meet.example.com/abc-defg", "meet.example.com"},
      {"https://zoom.example:8443/j/1?pwd=x", "zoom.example:8443"},
      {"zoommtg://zoom.example/join?confno=1", "zoom.example"},
      {"https://user:secret@meet.example.com/x", "meet.example.com"},
      {"http://[::1]:9000/room", "[::1]:9000"},
      {"meet.example.com/abc", "Meeting"},  // no scheme: no host either
      {"not a url", "Meeting"},
      {"https://bad host/x", "Meeting"},
      {"https://", "Meeting"},
      {"mailto:someone@example.com", "Meeting"},
      {"", "Meeting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(meetingHost(c.url), c.host);
  }

  auto r = joinResult({.Title = "Standup", .URL = "x y", .Start = at(2025, 3, 6, 9, 5)});
  EXPECT_EQ(r.Subtitle, "Standup \u00b7 9:05 AM \u00b7 Meeting");
  EXPECT_EQ(r.Default, inv("qev.calendar.openURL", "x y"));
  EXPECT_EQ(r.StableIdentity, "qev.calendar.joinNext");
}

TEST(CalendarSearch, ModeWithoutAccessOffersOnlyAccess) {
  for (auto source : {std::make_shared<FakeSource>(false), std::shared_ptr<FakeSource>()}) {
    provider p(source);
    auto rows = p.Search(kernel::Context(), {.Raw = "", .Mode = p.Mode()});
    ASSERT_EQ(ids(rows), std::vector<std::string>{"qev.calendar.requestAccess"});
    EXPECT_EQ(rows[0].Default, inv("qev.calendar.requestAccess"));
    EXPECT_TRUE(rows[0].StaysInMode);
    EXPECT_TRUE(rows[0].PreferredInitial);
    EXPECT_EQ(rows[0].Icon, (kernel::Icon{kernel::IconTile, "lock.fill", "red"}));
    if (source) {
      EXPECT_TRUE(source->Days().empty());
    }
  }
}

TEST(CalendarSearch, Agenda) {
  auto source = std::make_shared<FakeSource>();
  // Rows name the desktop's own calendar application.
  auto desktop = std::make_shared<ports::RecordingDesktop>();
  desktop->SetAppName(ports::AppKind::Calendar, "Evolution");
  provider p(source, desktop);
  auto mode = [&](std::string raw) {
    return p.Search(kernel::Context(), {.Raw = std::move(raw), .Mode = p.Mode()});
  };

  auto rows = mode("");
  ASSERT_EQ(ids(rows), std::vector<std::string>{"qev.calendar.emptyAgenda"});
  EXPECT_EQ(rows[0].Title, "No events in the next 7 days");
  EXPECT_EQ(rows[0].Subtitle, "Open Evolution or load another 7 days");
  EXPECT_EQ(rows[0].Actions[0].Title, "Open Evolution");
  EXPECT_EQ(rows[0].StableIdentity, "qev.calendar.emptyAgenda");
  EXPECT_TRUE(rows[0].StaysInMode);
  ASSERT_EQ(rows[0].Actions.size(), 2u);
  EXPECT_EQ(rows[0].Actions[1].Invocation, inv("qev.calendar.loadMore", "14"));

  p.raise(14);
  p.raise(7);  // never lowered
  EXPECT_EQ(mode("  ")[0].Title, "No events in the next 14 days");
  EXPECT_EQ(source->Days(), (std::vector<int>{7, 14}));

  source->SetEvents({standup, lunch});
  EXPECT_EQ(ids(mode("")), (std::vector<std::string>{"qev.calendar.event.E1.1741269600",
                                                     "qev.calendar.event.E2.1741280400",
                                                     "qev.calendar.loadMore"}));
  EXPECT_EQ(mode("")[2].Default, inv("qev.calendar.loadMore", "21"));
  // A filter keeps the matching events in order and drops the load-more row.
  EXPECT_EQ(ids(mode(" LUNCH ")), std::vector<std::string>{"qev.calendar.event.E2.1741280400"});
  EXPECT_EQ(ids(mode("a")), (std::vector<std::string>{"qev.calendar.event.E1.1741269600",
                                                      "qev.calendar.event.E2.1741280400"}));

  rows = mode("  Dentist Visit ");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].ID, "qev.calendar.noMatches.Dentist Visit");
  EXPECT_EQ(rows[0].Title, "No events matching \u201cDentist Visit\u201d");
  EXPECT_EQ(rows[0].Subtitle, "No matching events in the loaded 14-day agenda");
  EXPECT_EQ(rows[0].StableIdentity, "qev.calendar.noMatches");
  EXPECT_EQ(rows[0].Actions[1].Invocation, inv("qev.calendar.loadMore", "21"));

  p.ModeWillDeactivate();
  EXPECT_EQ(p.window(), 7);
}

TEST(CalendarRows, Events) {
  auto r = eventResult(standup, "Calendar");
  EXPECT_EQ(r.Title, "Standup");
  EXPECT_EQ(r.Subtitle, "9:00 AM \u2013 10:30 AM \u00b7 Room 4 \u00b7 Work");
  EXPECT_EQ(r.Icon, (kernel::Icon{kernel::IconTile, "video.fill", "green"}));
  EXPECT_EQ(r.Default, inv("qev.calendar.openURL", standup.MeetingURL));
  EXPECT_EQ(r.PrimaryActionTitle, "Join Meeting");
  EXPECT_EQ(r.RendererHint, "qevCalendarEvent");
  EXPECT_EQ(r.Details, (kernel::RowDetails{{"Start", "2025-03-06T09:00:00"},
                                           {"End", "2025-03-06T10:30:00"},
                                           {"AllDay", "false"},
                                           {"Location", "Room 4"},
                                           {"Calendar", "Work"}}));
  EXPECT_TRUE(r.SkipFrecency);
  EXPECT_FALSE(r.Relevance);
  EXPECT_EQ(actionIDs(r), (std::vector<std::string>{
                              "qev.calendar.action.join", "qev.calendar.action.copyMeetingLink",
                              "qev.calendar.action.open", "qev.calendar.action.copyTitle",
                              "qev.calendar.action.copyDetails"}));
  EXPECT_EQ(r.Actions[1].Invocation, inv("qev.calendar.copyMeetingLink", standup.MeetingURL));
  EXPECT_TRUE(r.Actions[1].KeepOpen);
  EXPECT_EQ(r.Actions[1].Toast, "Link copied");
  EXPECT_EQ(r.Actions[4].Invocation,
            inv("qev.calendar.copyEventDetails",
                "Standup\nTime: Mar 6, 2025, 9:00 AM \u2013 10:30 AM\nLocation: Room 4\n"
                "Calendar: Work\nMeeting Link: https://meet.example.com/abc-defg"));

  Event untitled = lunch;
  untitled.Title = "";
  r = eventResult(untitled, "Calendar");
  EXPECT_EQ(r.Title, "(Untitled)");
  EXPECT_EQ(r.Subtitle, "12:00 PM \u2013 1:00 PM");
  EXPECT_EQ(r.Details, (kernel::RowDetails{{"Start", "2025-03-06T12:00:00"},
                                           {"End", "2025-03-06T13:00:00"},
                                           {"AllDay", "false"}}));
  EXPECT_EQ(r.Icon, (kernel::Icon{kernel::IconTile, "calendar", "red"}));
  EXPECT_EQ(r.Default, inv("qev.calendar.openApp"));
  EXPECT_EQ(r.PrimaryActionTitle, "Open Calendar");
  EXPECT_EQ(actionIDs(r),
            (std::vector<std::string>{"qev.calendar.action.open", "qev.calendar.action.copyTitle",
                                      "qev.calendar.action.copyDetails"}));
  EXPECT_EQ(r.Actions[1].Invocation, inv("qev.calendar.copyEventTitle", "(Untitled)"));
  EXPECT_EQ(r.Actions[2].Invocation, inv("qev.calendar.copyEventDetails",
                                         "(Untitled)\nTime: Mar 6, 2025, 12:00 PM \u2013 "
                                         "1:00 PM"));

  // Two occurrences of one repeating event: distinct rows, one identity.
  Event next = standup;
  next.Start += 24h;
  next.End += 24h;
  auto a = eventResult(standup, "Calendar"), b = eventResult(next, "Calendar");
  EXPECT_NE(a.ID, b.ID);
  EXPECT_EQ(b.ID, "qev.calendar.event.E1.1741356000");
  EXPECT_EQ(a.StableIdentity, "qev.calendar.event.E1");
  EXPECT_EQ(b.StableIdentity, a.StableIdentity);
}

TEST(CalendarRows, TimeForms) {
  struct Case {
    const char* what;
    ports::Time start, end;
    bool allDay;
    std::string range, details, isoEnd;
  } cases[] = {
      {"morning", at(2025, 3, 6, 9, 0), at(2025, 3, 6, 10, 30), false, "9:00 AM \u2013 10:30 AM",
       "Mar 6, 2025, 9:00 AM \u2013 10:30 AM", "2025-03-06T10:30:00"},
      {"across midnight", at(2025, 3, 6, 22, 0), at(2025, 3, 7, 1, 0), false,
       "10:00 PM \u2013 1:00 AM", "Mar 6, 2025, 10:00 PM \u2013 Mar 7, 2025, 1:00 AM",
       "2025-03-07T01:00:00"},
      {"midnight and noon", at(2024, 12, 31, 0, 5), at(2024, 12, 31, 12, 0), false,
       "12:05 AM \u2013 12:00 PM", "Dec 31, 2024, 12:05 AM \u2013 12:00 PM", "2024-12-31T12:00:00"},
      // One UTC date, two local ones: dates are read where the times are shown.
      {"local dates", at(2025, 1, 9, 23, 0), at(2025, 1, 10, 0, 30), false,
       "11:00 PM \u2013 12:30 AM", "Jan 9, 2025, 11:00 PM \u2013 Jan 10, 2025, 12:30 AM",
       "2025-01-10T00:30:00"},
      {"all-day", at(2025, 3, 6, 0, 0), at(2025, 3, 7, 0, 0), true, "All-day",
       "All-day Mar 6, 2025", "2025-03-07T00:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Event ev{.Title = "T", .Start = c.start, .End = c.end, .AllDay = c.allDay};
    EXPECT_EQ(timeRange(ev), c.range);
    EXPECT_EQ(isoLocal(ev.End), c.isoEnd);
    EXPECT_EQ(detailsTimeRange(ev), c.details);
    EXPECT_EQ(detailsText(ev), "T\nTime: " + c.details);
  }
  EXPECT_EQ(dateAndTime(at(2025, 11, 1, 13, 7)), "Nov 1, 2025, 1:07 PM");
}

// ---- commands, through the launcher ----

class CalendarLauncher : public qev::testing::LauncherFixture {
 protected:
  // failing names a desktop call that fails.
  void Begin(std::shared_ptr<Source> src, std::string failing = "",
             std::shared_ptr<ports::Clipboard> copyTo = nullptr) {
    source = std::move(src);
    if (!failing.empty()) desktop->FailWith(failing, "no application");
    // A row the test arms, found by typing "probe". It answers at once, while the calendar is
    // still held back, so no test has to move the clock.
    launcher->AddProvider(std::make_shared<qev::testing::FnProvider>(
        "qev.apps.search", 50, [this](const kernel::Context&, const kernel::Query& q) {
          std::lock_guard lock(armedMu);
          std::vector<kernel::Result> out;
          if (!q.Mode && q.Raw == "probe") out.push_back(armed);
          return out;
        }));
    Register(*launcher, source, copyTo ? copyTo : clipboard, desktop);
    StartLauncher();
  }

  // Shows the panel and presses Enter on the armed row; returns the view count before Enter.
  std::size_t Choose(kernel::Result r) {
    r.ID = "probe";
    r.Title = "probe";
    r.Relevance = 1e6;
    {
      std::lock_guard lock(armedMu);
      armed = std::move(r);
    }
    launcher->Show();
    std::size_t from = sink->Count();
    launcher->Input("probe");
    sink->WaitFor(
        [](const kernel::View& v) { return v.Query == "probe" && v.SelectedID == "probe"; }, from);
    from = sink->Count();
    launcher->Key({kernel::KeyEnter});
    return from;
  }

  // Runs an invocation as a row's default; returns the views it led to.
  std::vector<kernel::View> Run(kernel::Invocation i) {
    return ViewsBefore(Choose({.Default = std::move(i)}));
  }

  // Enters the calendar's mode and returns its first complete view.
  kernel::View EnterMode() {
    std::size_t from = sink->Count();
    Choose({.EntersMode = std::make_shared<const kernel::Mode>(
                kernel::Mode{.ID = "qev.calendar", .OwnerProviderID = "qev.calendar"})});
    return sink->WaitFor([](const kernel::View& v) { return v.Mode && !v.Searching; }, from);
  }

  static bool refreshed(const std::vector<kernel::View>& views) {
    for (const auto& v : views) {
      if (v.Searching && v.Query == "probe") return true;
    }
    return false;
  }

  std::shared_ptr<Source> source;
  std::shared_ptr<ports::RecordingDesktop> desktop = std::make_shared<ports::RecordingDesktop>();
  std::mutex armedMu;
  kernel::Result armed;
};

TEST_F(CalendarLauncher, LoadMoreWidensTheAgenda) {
  auto src = std::make_shared<FakeSource>();
  Begin(src);
  auto v = EnterMode();
  ASSERT_EQ(v.Rows.size(), 1u);
  EXPECT_EQ(v.Rows[0].Title, "No events in the next 7 days");
  const kernel::Invocation more = v.Rows[0].Actions[1].Invocation;

  for (const char* bad : {"", "x", "14 days", "9999999999999"}) {
    EXPECT_FALSE(refreshed(Run(inv("qev.calendar.loadMore", bad)))) << bad;
  }
  EXPECT_TRUE(refreshed(Run(more)));
  EXPECT_TRUE(panel->Visible());
  v = EnterMode();
  EXPECT_EQ(v.Rows[0].Title, "No events in the next 14 days");

  // The load-more row of a listed agenda stays in the mode and lists it again, wider.
  src->SetEvents({lunch});
  std::size_t from = sink->Count();
  launcher->Input(" ");
  v = sink->WaitFor([](const kernel::View& v) { return v.Query == " " && !v.Searching; }, from);
  ASSERT_EQ(v.Rows.size(), 2u);
  EXPECT_EQ(v.Rows[1].Default, inv("qev.calendar.loadMore", "21"));
  from = sink->Count();
  launcher->Key({kernel::KeyDown});
  launcher->Key({kernel::KeyEnter});
  v = sink->WaitFor(
      [](const kernel::View& v) {
        return v.Mode && !v.Searching && v.Rows.size() == 2 &&
               v.Rows[1].Default.Arg.String() == "28";
      },
      from);
  EXPECT_EQ(src->Days().back(), 21);
  EXPECT_TRUE(panel->Visible());
}

TEST_F(CalendarLauncher, OpenAndCopy) {
  Begin(std::make_shared<FakeSource>(), "OpenDefaultApp");

  Run(inv("qev.calendar.openURL", ""));
  Run(inv("qev.calendar.openURL", "--help"));  // would be read as an option
  EXPECT_TRUE(desktop->Calls().empty());
  EXPECT_TRUE(panel->Visible());

  Run(inv("qev.calendar.openURL", "https://meet.example.com/x"));
  EXPECT_FALSE(panel->Visible());
  // Without a calendar application the panel hides all the same.
  Run(inv("qev.calendar.openApp"));
  EXPECT_FALSE(panel->Visible());
  EXPECT_EQ(desktop->Calls(), (Calls{{"OpenLink", {"https://meet.example.com/x"}},
                                     {"OpenDefaultApp", {"Calendar"}}}));

  struct Case {
    std::string command, toast;
  } copies[] = {{"qev.calendar.copyMeetingLink", "Link copied"},
                {"qev.calendar.copyEventTitle", "Title copied"},
                {"qev.calendar.copyEventDetails", "Details copied"}};
  for (const auto& c : copies) {
    SCOPED_TRACE(c.command);
    auto views = Run(inv(c.command, "text of " + c.command));
    EXPECT_EQ(clipboard->Read()->Text, "text of " + c.command);
    ASSERT_FALSE(views.empty());
    ASSERT_TRUE(views.back().Toast);
    EXPECT_EQ(views.back().Toast->Text, c.toast);
    EXPECT_TRUE(panel->Visible());
  }
}

class BrokenClipboard final : public ports::Clipboard {
 public:
  Expected<ports::Paste> Read() override { return Fail("no clipboard"); }
  Status Write(const ports::Paste&) override { return Fail("no clipboard"); }
};

TEST_F(CalendarLauncher, AFailedCopyShowsNoToast) {
  Begin(std::make_shared<FakeSource>(), "", std::make_shared<BrokenClipboard>());
  for (const auto& v : Run(inv("qev.calendar.copyEventTitle", "Standup"))) EXPECT_FALSE(v.Toast);
}

TEST_F(CalendarLauncher, OpenAppWithoutFallBack) {
  Begin(std::make_shared<FakeSource>());
  Run(inv("qev.calendar.openApp"));
  EXPECT_EQ(desktop->Calls(), (Calls{{"OpenDefaultApp", {"Calendar"}}}));
}

TEST_F(CalendarLauncher, RequestAccess) {
  const ports::DesktopCall privacy{"OpenSettings", {"PrivacyCalendars"}};
  auto src = std::make_shared<FakeSource>(false);
  Begin(src);

  src->SetGrant(true);
  EXPECT_TRUE(refreshed(Run(inv("qev.calendar.requestAccess"))));
  EXPECT_EQ(src->Requests(), 1);
  EXPECT_TRUE(desktop->Calls().empty());

  src->SetGrant(false);
  EXPECT_TRUE(refreshed(Run(inv("qev.calendar.requestAccess"))));
  EXPECT_EQ(src->Requests(), 2);
  EXPECT_EQ(desktop->Calls(), Calls{privacy});
  EXPECT_TRUE(panel->Visible());
}

TEST_F(CalendarLauncher, RequestAccessWithoutSourceOpensPrivacySettings) {
  Begin(nullptr);
  Run(inv("qev.calendar.requestAccess"));
  EXPECT_EQ(desktop->Calls(), (Calls{{"OpenSettings", {"PrivacyCalendars"}}}));
}

}  // namespace
}  // namespace qev::contrib::calendar
