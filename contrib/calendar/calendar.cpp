#include "contrib/calendar/calendar.h"

#include <curl/curl.h>

#include <charconv>
#include <ctime>

#include "contrib/common/commands.h"
#include "kernel/text.h"

namespace qev::contrib::calendar {

namespace {

constexpr const char* dot = " \u00b7 ";
constexpr const char* dash = " \u2013 ";

const std::vector<std::string> providerKeywords = {"calendar", "events", "schedule", "agenda"};
const std::vector<std::string> meetingKeywords = {"join", "next meeting", "meeting", "next"};

kernel::Icon tile(std::string ref, std::string tint) {
  return {.Kind = kernel::IconTile, .Ref = std::move(ref), .Tint = std::move(tint)};
}

kernel::Invocation invoke(std::string id) {
  return {.ID = std::move(id)};
}
kernel::Invocation invoke(std::string id, std::string arg) {
  return {.ID = std::move(id), .Arg = kernel::StringArg(std::move(arg))};
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool namesCalendar(const std::string& folded) {
  if (folded.empty()) return false;
  for (const auto& k : providerKeywords) {
    if (startsWith(k, folded)) return true;
  }
  return false;
}

bool asksForMeeting(const std::string& folded) {
  for (const auto& k : meetingKeywords) {
    if (startsWith(k, folded) || startsWith(folded, k)) return true;
  }
  return false;
}

std::tm local(ports::Time t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

std::string timeOfDay(const std::tm& tm) {
  int hour = tm.tm_hour % 12;
  if (hour == 0) hour = 12;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d:%02d %s", hour, tm.tm_min, tm.tm_hour < 12 ? "AM" : "PM");
  return buf;
}

std::string dateForm(const std::tm& tm) {
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s %d, %04d", months[tm.tm_mon], tm.tm_mday, tm.tm_year + 1900);
  return buf;
}

std::string isoForm(const std::tm& tm) {
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

std::string joined(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

// A link that reads as an option is refused rather than handed on.
bool safeLink(const std::string& link) {
  return !link.empty() && link.front() != '-';
}

struct curlFree {
  void operator()(char* p) const { curl_free(p); }
};
struct curlURLFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::optional<std::string> urlPart(CURLU* u, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(u, part, &raw, 0) != CURLUE_OK) return std::nullopt;
  std::unique_ptr<char, curlFree> owned(raw);
  return std::string(raw ? raw : "");
}

// Hides the panel and opens the argument's meeting link.
Status openMeeting(ports::Desktop* desktop, kernel::Exec& e) {
  const std::string& link = e.Arg.String();
  if (link.empty()) return Ok();
  if (!safeLink(link)) return Fail("calendar: refusing a meeting link that starts with \"-\"");
  e.Hide();
  if (!desktop) return Ok();
  return desktop->OpenLink(link);
}

// Widens the agenda to the argument's number of days.
Status loadMore(provider& p, kernel::Exec& e) {
  const std::string& text = e.Arg.String();
  int days = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), days);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return Ok();
  p.raise(days);
  e.Refresh();
  return Ok();
}

}  // namespace

void Register(kernel::Launcher& launcher, std::shared_ptr<Source> source,
              std::shared_ptr<ports::Clipboard> clipboard,
              std::shared_ptr<ports::Desktop> desktop) {
  auto p = std::make_shared<provider>(source, desktop);
  launcher.AddProvider(p);
  launcher.AddCommand(
      kernel::NewCommand({.ID = "qev.calendar.openURL", .Title = "Open Meeting Link"},
                         [desktop](kernel::Exec& e) { return openMeeting(desktop.get(), e); }));
  launcher.AddCommand(kernel::NewCommand(
      {.ID = "qev.calendar.openApp",
       .Title = "Open " + common::AppName(desktop.get(), ports::AppKind::Calendar),
       .UserActionable = true},
      common::OpenDefaultApp(desktop, ports::AppKind::Calendar)));
  for (auto [id, title, toast] :
       {std::tuple{"qev.calendar.copyMeetingLink", "Copy Meeting Link", "Link copied"},
        std::tuple{"qev.calendar.copyEventTitle", "Copy Event Title", "Title copied"},
        std::tuple{"qev.calendar.copyEventDetails", "Copy Event Details", "Details copied"}}) {
    launcher.AddCommand(
        kernel::NewCommand({.ID = id, .Title = title}, common::CopyArgument(clipboard, toast)));
  }
  launcher.AddCommand(kernel::NewCommand(
      {.ID = "qev.calendar.requestAccess", .Title = "Grant Calendar Access"},
      common::RequestAccess(std::move(source), desktop, ports::SettingsPanel::PrivacyCalendars)));
  launcher.AddCommand(
      kernel::NewCommand({.ID = "qev.calendar.loadMore", .Title = "Load More Events"},
                         [p](kernel::Exec& e) { return loadMore(*p, e); }));
  launcher.AddCommand(kernel::NewCommand({.ID = "qev.calendar.noop", .Title = "No Action"}));
  // Asks the store again: the search runs anew.
  launcher.AddCommand(
      kernel::NewCommand({.ID = "qev.calendar.retry", .Title = "Try Again"}, [](kernel::Exec& e) {
        e.Refresh();
        return Ok();
      }));
}

// ---- provider ----

provider::provider(std::shared_ptr<Source> source, std::shared_ptr<ports::Desktop> desktop)
    : source(std::move(source)),
      desktop(std::move(desktop)),
      mode(std::make_shared<const kernel::Mode>(kernel::Mode{
          .ID = "qev.calendar",
          .DisplayName = "Calendar",
          .Placeholder = "Filter events\u2026",
          .OwnerProviderID = "qev.calendar",
          .Icon = tile("calendar", "red"),
      })) {}

int provider::window() {
  std::lock_guard lock(mu);
  return loaded;
}

void provider::raise(int days) {
  std::lock_guard lock(mu);
  if (days > loaded) loaded = days;
}

void provider::ModeWillDeactivate() {
  std::lock_guard lock(mu);
  loaded = agendaStep;
}

bool provider::authorized() const {
  return source && source->Authorized();
}

std::vector<kernel::Result> provider::Search(const kernel::Context& ctx, const kernel::Query& q) {
  if (q.Mode && q.Mode->ID == "qev.calendar") return searchMode(ctx, q);
  const std::string folded = kernel::Lower(q.Trimmed());
  if (folded.empty()) return {};
  return searchTop(ctx, folded);
}

std::vector<kernel::Result> provider::searchTop(const kernel::Context& ctx,
                                                const std::string& folded) {
  std::vector<kernel::Result> out;
  const bool named = namesCalendar(folded);
  if (named) out.push_back(entryResult(mode));
  if (authorized()) {
    if (asksForMeeting(folded)) {
      auto m = source->NextMeeting(ctx);
      if (!m) {
        out.push_back(unreachableResult());
      } else if (*m) {
        out.push_back(joinResult(**m));
      } else {
        out.push_back(noMeetingResult(common::AppName(desktop.get(), ports::AppKind::Calendar)));
      }
    }
  } else if (named) {
    out.push_back(accessResult());
  }
  return out;
}

std::vector<kernel::Result> provider::searchMode(const kernel::Context& ctx,
                                                 const kernel::Query& q) {
  if (!authorized()) return {accessResult()};
  const int days = window();
  const std::string typed = q.Trimmed();
  const std::string filter = kernel::Lower(typed);

  const std::string app = common::AppName(desktop.get(), ports::AppKind::Calendar);
  std::vector<kernel::Result> out;
  for (const auto& ev : source->EventsForward(ctx, days)) {
    if (!filter.empty() && kernel::Lower(ev.Title).find(filter) == std::string::npos) continue;
    out.push_back(eventResult(ev, app));
  }
  if (out.empty()) return {agendaState(filter.empty(), typed, days, app)};
  if (filter.empty()) out.push_back(loadMoreResult(days + agendaStep));
  return out;
}

// ---- rows ----

kernel::Result entryResult(const kernel::ModeRef& mode) {
  return {
      .ID = "qev.calendar.entry",
      .Title = "Calendar",
      .Subtitle = "Browse today's events and join meetings",
      .Icon = mode->Icon,
      .Default = invoke("qev.calendar.noop"),
      .PrimaryActionTitle = "Enter Mode",
      .EntersMode = mode,
  };
}

kernel::Result accessResult() {
  return {
      .ID = "qev.calendar.requestAccess",
      .Title = "Calendar",
      .Subtitle = "Grant Qev access to your calendar to surface events here",
      .Icon = tile("lock.fill", "red"),
      .Default = invoke("qev.calendar.requestAccess"),
      .PrimaryActionTitle = "Grant Access",
      .StaysInMode = true,
      .PreferredInitial = true,
  };
}

kernel::Result joinResult(const Meeting& meeting) {
  return {
      .ID = "qev.calendar.joinNext",
      .Title = "Join Next Meeting",
      .Subtitle = meeting.Title + dot + timeOfDay(meeting.Start) + dot + meetingHost(meeting.URL),
      .Icon = tile("video.fill", "green"),
      .Default = invoke("qev.calendar.openURL", meeting.URL),
      .PrimaryActionTitle = "Join Meeting",
      .StableIdentity = "qev.calendar.joinNext",
  };
}

kernel::Result noMeetingResult(const std::string& app) {
  return {
      .ID = "qev.calendar.noUpcomingMeeting",
      .Title = "No Upcoming Meeting",
      .Subtitle = "No joinable meeting found in the next 24 hours",
      .Icon = tile("video.slash.fill", "gray"),
      .Default = invoke("qev.calendar.openApp"),
      .PrimaryActionTitle = "Open " + app,
      .StableIdentity = "qev.calendar.noUpcomingMeeting",
      .SkipFrecency = true,
      .Relevance = 100,
  };
}

kernel::Result unreachableResult() {
  return {
      .ID = "qev.calendar.unreachable",
      .Title = "Calendar Not Reachable",
      .Subtitle = "The calendar did not answer; try again in a moment",
      .Icon = tile("exclamationmark.triangle.fill", "orange"),
      .Default = invoke("qev.calendar.retry"),
      .PrimaryActionTitle = "Try Again",
      .StableIdentity = "qev.calendar.unreachable",
      .SkipFrecency = true,
      .Relevance = 100,
  };
}

kernel::Result eventResult(const Event& event, const std::string& app) {
  Event ev = event;
  if (ev.Title.empty()) ev.Title = "(Untitled)";
  const bool meeting = !ev.MeetingURL.empty();
  const auto startSecs = std::chrono::floor<std::chrono::seconds>(ev.Start.time_since_epoch());

  std::vector<kernel::Action> actions;
  if (meeting) {
    actions.push_back({.ID = "qev.calendar.action.join",
                       .Title = "Join Meeting",
                       .Icon = "video.fill",
                       .Invocation = invoke("qev.calendar.openURL", ev.MeetingURL)});
    actions.push_back({.ID = "qev.calendar.action.copyMeetingLink",
                       .Title = "Copy Meeting Link",
                       .Icon = "link",
                       .Invocation = invoke("qev.calendar.copyMeetingLink", ev.MeetingURL),
                       .KeepOpen = true,
                       .Toast = "Link copied"});
  }
  actions.push_back({.ID = "qev.calendar.action.open",
                     .Title = "Open in " + app,
                     .Icon = "calendar",
                     .Invocation = invoke("qev.calendar.openApp")});
  actions.push_back({.ID = "qev.calendar.action.copyTitle",
                     .Title = "Copy Event Title",
                     .Icon = "doc.on.doc",
                     .Invocation = invoke("qev.calendar.copyEventTitle", ev.Title),
                     .KeepOpen = true,
                     .Toast = "Title copied"});
  actions.push_back({.ID = "qev.calendar.action.copyDetails",
                     .Title = "Copy Event Details",
                     .Icon = "text.alignleft",
                     .Invocation = invoke("qev.calendar.copyEventDetails", detailsText(ev)),
                     .KeepOpen = true,
                     .Toast = "Details copied"});

  // What the agenda's event layout draws: the times, the place and the calendar, with the days
  // between events.
  kernel::RowDetails details{{"Start", isoLocal(ev.Start)},
                             {"End", isoLocal(ev.End)},
                             {"AllDay", ev.AllDay ? "true" : "false"}};
  if (!ev.Location.empty()) details["Location"] = ev.Location;
  if (!ev.CalendarTitle.empty()) details["Calendar"] = ev.CalendarTitle;

  return {
      .ID = "qev.calendar.event." + ev.ID + "." + std::to_string(startSecs.count()),
      .Title = ev.Title,
      .Subtitle = joined({timeRange(ev), ev.Location, ev.CalendarTitle}, dot),
      .Icon = meeting ? tile("video.fill", "green") : tile("calendar", "red"),
      .Default =
          meeting ? invoke("qev.calendar.openURL", ev.MeetingURL) : invoke("qev.calendar.openApp"),
      .PrimaryActionTitle = meeting ? "Join Meeting" : "Open " + app,
      .Actions = std::move(actions),
      .RendererHint = "qevCalendarEvent",
      .Details = std::move(details),
      .StableIdentity = "qev.calendar.event." + ev.ID,
      .SkipFrecency = true,
  };
}

kernel::Result loadMoreResult(int days) {
  return {
      .ID = "qev.calendar.loadMore",
      .Title = "Show more events\u2026",
      .Subtitle = "Load the next 7 days into the agenda",
      .Icon = tile("calendar.badge.plus", "red"),
      .Default = invoke("qev.calendar.loadMore", std::to_string(days)),
      .PrimaryActionTitle = "Load More",
      .StaysInMode = true,
      .StableIdentity = "qev.calendar.loadMore",
      .SkipFrecency = true,
  };
}

kernel::Result agendaState(bool empty, const std::string& query, int loaded,
                           const std::string& app) {
  const std::string days = std::to_string(loaded);
  kernel::Result r{
      .Icon = tile("calendar.badge.exclamationmark", "gray"),
      .Default = invoke("qev.calendar.openApp"),
      .PrimaryActionTitle = "Open " + app,
      .Actions = {{.ID = "qev.calendar.action.open",
                   .Title = "Open " + app,
                   .Icon = "calendar",
                   .Invocation = invoke("qev.calendar.openApp")},
                  {.ID = "qev.calendar.action.loadMore",
                   .Title = "Load More Events",
                   .Icon = "calendar.badge.plus",
                   .Invocation =
                       invoke("qev.calendar.loadMore", std::to_string(loaded + agendaStep))}},
      .StaysInMode = true,
      .SkipFrecency = true,
  };
  if (empty) {
    r.ID = "qev.calendar.emptyAgenda";
    r.Title = "No events in the next " + days + " days";
    r.Subtitle = "Open " + app + " or load another 7 days";
    r.StableIdentity = "qev.calendar.emptyAgenda";
  } else {
    r.ID = "qev.calendar.noMatches." + query;
    r.Title = "No events matching \u201c" + query + "\u201d";
    r.Subtitle = "No matching events in the loaded " + days + "-day agenda";
    r.StableIdentity = "qev.calendar.noMatches";
  }
  return r;
}

// ---- time texts ----

std::string timeOfDay(ports::Time t) {
  return timeOfDay(local(t));
}
std::string dateForm(ports::Time t) {
  return dateForm(local(t));
}
std::string isoLocal(ports::Time t) {
  return isoForm(local(t));
}
std::string dateAndTime(ports::Time t) {
  const std::tm tm = local(t);
  return dateForm(tm) + ", " + timeOfDay(tm);
}

std::string timeRange(const Event& event) {
  if (event.AllDay) return "All-day";
  return timeOfDay(event.Start) + dash + timeOfDay(event.End);
}

std::string detailsTimeRange(const Event& event) {
  if (event.AllDay) return "All-day " + dateForm(event.Start);
  const std::tm start = local(event.Start);
  const std::tm end = local(event.End);
  if (start.tm_year == end.tm_year && start.tm_yday == end.tm_yday) {
    return dateForm(start) + ", " + timeOfDay(start) + dash + timeOfDay(end);
  }
  return dateAndTime(event.Start) + dash + dateAndTime(event.End);
}

std::string detailsText(const Event& event) {
  std::string out = event.Title + "\nTime: " + detailsTimeRange(event);
  if (!event.Location.empty()) out += "\nLocation: " + event.Location;
  if (!event.CalendarTitle.empty()) out += "\nCalendar: " + event.CalendarTitle;
  if (!event.MeetingURL.empty()) out += "\nMeeting Link: " + event.MeetingURL;
  return out;
}

std::string meetingHost(const std::string& url) {
  const std::string fallback = "Meeting";
  std::unique_ptr<CURLU, curlURLFree> u(curl_url());
  if (!u) return fallback;
  // Meeting links often use an application's own scheme; any scheme is accepted, none guessed.
  if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return fallback;
  }
  auto host = urlPart(u.get(), CURLUPART_HOST);
  if (!host || host->empty()) return fallback;
  if (auto port = urlPart(u.get(), CURLUPART_PORT)) return *host + ":" + *port;
  return *host;
}

}  // namespace qev::contrib::calendar
