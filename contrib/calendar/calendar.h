#pragma once

// The calendar provider: an agenda of upcoming events in a mode of its own, widened seven days
// at a time, and a row that joins the next meeting. Events come from a Source outside the
// program.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kernel/launcher.h"
#include "ports/desktop.h"
#include "ports/host.h"

namespace qev::contrib::calendar {

struct Event {
  std::string ID;
  std::string Title;  // may be empty
  ports::Time Start;
  ports::Time End;
  std::string Location;
  std::string CalendarTitle;
  std::string MeetingURL;  // empty: no online meeting
  bool AllDay = false;
};

struct Meeting {
  std::string Title;
  std::string URL;
  ports::Time Start;
};

// The calendar store. Calls may come from several tasks at once; the data calls should return
// promptly once ctx is done.
class Source {
 public:
  virtual ~Source() = default;
  virtual bool Authorized() = 0;
  // The events from now up to days ahead, in the order they are to be shown.
  virtual std::vector<Event> EventsForward(const kernel::Context& ctx, int days) = 0;
  // The next joinable meeting within the next 24 hours, if any; an error when the store did not
  // answer, so that its silence is never shown as "no meeting".
  virtual Expected<std::optional<Meeting>> NextMeeting(const kernel::Context& ctx) = 0;
  // Asks for access; true when granted.
  virtual bool RequestAccess(const kernel::Context& ctx) = 0;
};

// Adds the calendar provider and its commands. source, clipboard and desktop may each be absent;
// an absent source counts as not authorised, an absent desktop opens nothing.
void Register(kernel::Launcher& launcher, std::shared_ptr<Source> source,
              std::shared_ptr<ports::Clipboard> clipboard, std::shared_ptr<ports::Desktop> desktop);

// ---- internal to the module ----

inline constexpr int agendaStep = 7;

class provider final : public kernel::Provider {
 public:
  explicit provider(std::shared_ptr<Source> source,
                    std::shared_ptr<ports::Desktop> desktop = nullptr);
  std::string ID() const override { return "qev.calendar"; }
  int Priority() const override { return 38; }
  std::vector<kernel::Result> Search(const kernel::Context& ctx, const kernel::Query& q) override;

  const kernel::ModeRef& Mode() const { return mode; }
  // The agenda window in days.
  int window();
  // Widens the agenda to days; a smaller window is ignored.
  void raise(int days);

  // Mode hooks. The launcher has no mode-change notification, so nothing calls them yet.
  void ModeDidActivate() {}
  void ModeWillDeactivate();

 private:
  bool authorized() const;
  std::vector<kernel::Result> searchTop(const kernel::Context& ctx, const std::string& folded);
  std::vector<kernel::Result> searchMode(const kernel::Context& ctx, const kernel::Query& q);

  std::shared_ptr<Source> source;
  std::shared_ptr<ports::Desktop> desktop;
  kernel::ModeRef mode;
  std::mutex mu;
  int loaded = agendaStep;  // guarded by mu
};

// Rows. app is the name of the desktop's calendar application.
kernel::Result entryResult(const kernel::ModeRef& mode);
kernel::Result accessResult();
kernel::Result joinResult(const Meeting& meeting);
kernel::Result noMeetingResult(const std::string& app);
kernel::Result unreachableResult();
kernel::Result eventResult(const Event& event, const std::string& app);
kernel::Result loadMoreResult(int days);
kernel::Result agendaState(bool empty, const std::string& query, int loaded,
                           const std::string& app);

// Time texts, in the local time zone.
std::string timeOfDay(ports::Time t);    // 9:05 AM
std::string dateForm(ports::Time t);     // Mar 6, 2025
std::string dateAndTime(ports::Time t);  // Mar 6, 2025, 9:05 AM
std::string isoLocal(ports::Time t);     // 2025-03-06T09:05:00
std::string timeRange(const Event& event);
std::string detailsTimeRange(const Event& event);
std::string detailsText(const Event& event);

// The host of a link with its port when one is written; "Meeting" when the link does not parse
// or names no host.
std::string meetingHost(const std::string& url);

}  // namespace qev::contrib::calendar
