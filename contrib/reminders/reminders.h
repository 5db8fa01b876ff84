#pragma once

// The reminders provider: an entry row, an add row for "remind me to ..." and an access row at
// top level; a mode that lists, filters and adds incomplete reminders, with actions that
// complete, re-date, copy and delete them. The reminders live in a store reached through Source.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contrib/reminders/parse.h"
#include "kernel/error.h"
#include "kernel/launcher.h"
#include "ports/desktop.h"
#include "ports/host.h"

namespace qev::contrib::reminders {

// One incomplete reminder as the store reports it.
struct Item {
  std::string ID;
  std::string Title;
  std::optional<Time> Due;
  std::string CalendarTitle;  // the list it belongs to; may be empty
  bool operator==(const Item&) const = default;
};

// The reminders store. Called from search tasks and from the launcher's loop at once.
class Source {
 public:
  virtual ~Source() = default;
  // The error says why in words the user reads, such as "No task list to add to".
  virtual Status Add(const std::string& title, std::optional<Time> due) = 0;
  virtual bool Authorized() = 0;
  virtual bool Complete(const std::string& id) = 0;
  virtual bool Delete(const std::string& id) = 0;
  // Should return promptly once ctx is done.
  virtual std::vector<Item> Incomplete(const kernel::Context& ctx) = 0;
  virtual bool RequestAccess(const kernel::Context& ctx) = 0;
  virtual bool SetDue(const std::string& id, std::optional<Time> due) = 0;
};

// Adds the provider and its eight commands. Any service may be absent; an absent source counts
// as not authorized. Times are read from clock (the system clock when absent) and shown in the
// local time zone.
void Register(kernel::Launcher& launcher, std::shared_ptr<Source> source,
              std::shared_ptr<ports::Clipboard> clipboard, std::shared_ptr<ports::Desktop> desktop,
              std::shared_ptr<ports::Clock> clock = nullptr);

// ---- internal to the module ----

using nowFunc = std::function<Time()>;

// The argument of "qev.reminders.add". due 0 means none.
struct addPayload {
  std::string title;
  std::int64_t due = 0;
  bool stay = false;
  bool operator==(const addPayload&) const = default;
};
// The argument of "qev.reminders.setDueDate". due is 0 when set is false.
struct duePayload {
  std::string id;
  std::int64_t due = 0;
  bool set = false;
  bool operator==(const duePayload&) const = default;
};
std::string encodeAdd(const addPayload& p);
std::optional<addPayload> decodeAdd(const std::string& text);
std::string encodeDue(const duePayload& p);
std::optional<duePayload> decodeDue(const std::string& text);

class provider final : public kernel::Provider {
 public:
  provider(std::shared_ptr<Source> source, nowFunc now,
           std::shared_ptr<ports::Desktop> desktop = nullptr);
  std::string ID() const override { return "qev.reminders"; }
  int Priority() const override { return 37; }
  std::vector<kernel::Result> Search(const kernel::Context& ctx, const kernel::Query& q) override;

  const kernel::ModeRef mode;

 private:
  bool authorized() const;
  std::vector<kernel::Result> normal(const kernel::Query& q);
  std::vector<kernel::Result> inMode(const kernel::Context& ctx, const kernel::Query& q);
  kernel::Result entryRow() const;

  const std::shared_ptr<Source> source;
  const nowFunc now;
  const std::shared_ptr<ports::Desktop> desktop;
};

kernel::Result accessRow();
kernel::Result addResult(const std::string& title, std::optional<Time> due, bool stay);
// app is the name of the desktop's task application.
kernel::Result rowResult(const Item& item, Time now, const std::string& app);
// days calendar days after now at 09:00 local time; for today, never earlier than now.
Time localDue(Time now, int days);
// "Mar 6, 2025, 5:00 PM" in the local time zone.
std::string dueText(Time t);
kernel::Invocation dueInv(const std::string& id, std::optional<Time> due);

}  // namespace qev::contrib::reminders
