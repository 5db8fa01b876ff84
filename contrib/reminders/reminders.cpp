#include "contrib/reminders/reminders.h"

#include <fmt/format.h>

#include <limits>

#include "contrib/common/commands.h"
#include "contrib/common/store_file.h"
#include "kernel/text.h"

namespace qev::contrib::reminders {

using common::json;
using std::chrono::system_clock;

namespace {

const kernel::Icon modeIcon{.Kind = kernel::IconTile, .Ref = "checklist", .Tint = "orange"};

kernel::ModeRef newMode() {
  return std::make_shared<const kernel::Mode>(kernel::Mode{
      .ID = "qev.reminders",
      .DisplayName = "Reminders",
      .Placeholder = "Filter incomplete reminders\u2026",
      .OwnerProviderID = "qev.reminders",
      .Icon = modeIcon,
  });
}

// Whether the trimmed, lower-cased query begins one of the provider's keywords.
bool namesProvider(const std::string& folded) {
  if (folded.empty()) return false;
  for (std::string_view keyword : {"reminders", "todo", "tasks"}) {
    if (keyword.starts_with(folded)) return true;
  }
  return false;
}

std::int64_t unixSeconds(Time t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

Time fromUnix(std::int64_t secs) {
  return Time(std::chrono::seconds(secs));
}

// A payload's integer: a JSON integer that fits in 64 signed bits.
bool readInt(const json& v, std::int64_t& out) {
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<std::int64_t>();
    return true;
  }
  if (v.is_number_unsigned() &&
      v.get<std::uint64_t>() <=
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    out = static_cast<std::int64_t>(v.get<std::uint64_t>());
    return true;
  }
  return false;
}

// Reads the object's keys in any order; a key that is missing keeps its zero value, one of
// another type makes the whole payload invalid.
template <class Fields>
bool readObject(const std::string& text, Fields&& each) {
  auto doc = common::Parse(text);
  if (!doc || !doc->is_object()) return false;
  for (const auto& [key, value] : doc->items()) {
    if (!each(key, value)) return false;
  }
  return true;
}

// Adds the reminder the argument describes; hides the panel, or stays and refreshes when the
// row asked to stay.
Status add(Source* source, kernel::Exec& e) {
  auto p = decodeAdd(e.Arg.String());
  if (!p) return Ok();
  std::optional<Time> due;
  if (p->due != 0) due = fromUnix(p->due);
  if (!source) return Ok();
  if (auto added = source->Add(p->title, due); !added) {
    const std::string& why = added.error().message;
    e.ErrorToast(why.empty() ? "The task list is not reachable" : why);
    return Ok();
  }
  if (p->stay) {
    e.Refresh();
  } else {
    e.Hide();
  }
  return Ok();
}

Status complete(Source* source, kernel::Exec& e) {
  if (source) source->Complete(e.Arg.String());
  e.Refresh();
  return Ok();
}

Status deleteReminder(Source* source, kernel::Exec& e) {
  if (source) source->Delete(e.Arg.String());
  e.Refresh();
  return Ok();
}

Status setDue(Source* source, kernel::Exec& e) {
  auto p = decodeDue(e.Arg.String());
  if (!p) return Ok();
  std::optional<Time> due;
  if (p->set) due = fromUnix(p->due);
  if (source) source->SetDue(p->id, due);
  e.Refresh();
  return Ok();
}

// Unlike the calendar and contacts, a refusal opens no settings.
Status requestAccess(Source* source, kernel::Exec& e) {
  if (source) source->RequestAccess(kernel::Context());
  e.Refresh();
  return Ok();
}

}  // namespace

void Register(kernel::Launcher& launcher, std::shared_ptr<Source> source,
              std::shared_ptr<ports::Clipboard> clipboard, std::shared_ptr<ports::Desktop> desktop,
              std::shared_ptr<ports::Clock> clock) {
  nowFunc now = [clock = std::move(clock)] { return clock ? clock->Now() : system_clock::now(); };
  launcher.AddProvider(std::make_shared<provider>(source, std::move(now), desktop));
  auto withSource = [&](kernel::CommandInfo info, Status (*run)(Source*, kernel::Exec&)) {
    launcher.AddCommand(kernel::NewCommand(
        std::move(info), [source, run](kernel::Exec& e) { return run(source.get(), e); }));
  };
  withSource({.ID = "qev.reminders.add", .Title = "Add Reminder"}, add);
  withSource({.ID = "qev.reminders.complete", .Title = "Mark Reminder Complete"}, complete);
  withSource({.ID = "qev.reminders.delete", .Title = "Delete Reminder"}, deleteReminder);
  launcher.AddCommand(
      kernel::NewCommand({.ID = "qev.reminders.copyTitle", .Title = "Copy Reminder Title"},
                         common::CopyArgument(std::move(clipboard))));
  withSource({.ID = "qev.reminders.setDueDate", .Title = "Set Reminder Due Date"}, setDue);
  launcher.AddCommand(
      kernel::NewCommand({.ID = "qev.reminders.openApp",
                          .Title = "Open " + common::AppName(desktop.get(), ports::AppKind::Tasks),
                          .UserActionable = true},
                         common::OpenDefaultApp(std::move(desktop), ports::AppKind::Tasks)));
  withSource({.ID = "qev.reminders.requestAccess", .Title = "Grant Reminders Access"},
             requestAccess);
  launcher.AddCommand(kernel::NewCommand({.ID = "qev.reminders.noop", .Title = "No Action"}));
}

// ---- payloads ----

std::string encodeAdd(const addPayload& p) {
  return common::Marshal(json{{"title", p.title}, {"due", p.due}, {"stay", p.stay}}, false);
}

std::optional<addPayload> decodeAdd(const std::string& text) {
  addPayload p;
  bool ok = readObject(text, [&](const std::string& key, const json& v) {
    if (key == "title") return v.is_string() && (p.title = v.get<std::string>(), true);
    if (key == "due") return readInt(v, p.due);
    if (key == "stay") return v.is_boolean() && (p.stay = v.get<bool>(), true);
    return true;
  });
  if (!ok) return std::nullopt;
  return p;
}

std::string encodeDue(const duePayload& p) {
  return common::Marshal(json{{"id", p.id}, {"due", p.due}, {"set", p.set}}, false);
}

std::optional<duePayload> decodeDue(const std::string& text) {
  duePayload p;
  bool ok = readObject(text, [&](const std::string& key, const json& v) {
    if (key == "id") return v.is_string() && (p.id = v.get<std::string>(), true);
    if (key == "due") return readInt(v, p.due);
    if (key == "set") return v.is_boolean() && (p.set = v.get<bool>(), true);
    return true;
  });
  if (!ok) return std::nullopt;
  return p;
}

// ---- search ----

provider::provider(std::shared_ptr<Source> source, nowFunc now,
                   std::shared_ptr<ports::Desktop> desktop)
    : mode(newMode()),
      source(std::move(source)),
      now(std::move(now)),
      desktop(std::move(desktop)) {}

bool provider::authorized() const {
  return source && source->Authorized();
}

std::vector<kernel::Result> provider::Search(const kernel::Context& ctx, const kernel::Query& q) {
  if (q.Mode && q.Mode->ID == mode->ID) return inMode(ctx, q);
  return normal(q);
}

std::vector<kernel::Result> provider::normal(const kernel::Query& q) {
  const std::string text = kernel::TrimSpace(q.Raw);
  if (text.empty()) return {};
  const bool named = namesProvider(kernel::Lower(text));

  std::vector<kernel::Result> out;
  if (named) out.push_back(entryRow());
  if (auto rest = captureRemindText(text)) {
    const Time t = now();
    auto [title, due] = parseReminderText(*rest, t);
    out.push_back(addResult(title, due, false));
  }
  if (named && !authorized()) out.push_back(accessRow());
  return out;
}

std::vector<kernel::Result> provider::inMode(const kernel::Context& ctx, const kernel::Query& q) {
  if (!authorized()) return {accessRow()};

  auto items = source->Incomplete(ctx);
  const std::string text = kernel::TrimSpace(q.Raw);
  const std::string filter = kernel::Lower(text);
  const Time t = now();

  std::vector<kernel::Result> out;
  if (!text.empty()) {
    auto [title, due] = parseReminderText(text, t);
    if (!title.empty()) out.push_back(addResult(title, due, true));
  }
  const std::string app = common::AppName(desktop.get(), ports::AppKind::Tasks);
  for (const auto& item : items) {
    if (ctx.Done()) return {};
    if (!filter.empty() && kernel::Lower(item.Title).find(filter) == std::string::npos) continue;
    out.push_back(rowResult(item, t, app));
  }
  return out;
}

kernel::Result provider::entryRow() const {
  return kernel::Result{
      .ID = "qev.reminders.entry",
      .Title = "Reminders",
      .Subtitle = "Browse incomplete reminders",
      .Icon = mode->Icon,
      .Default = {.ID = "qev.reminders.noop"},
      .PrimaryActionTitle = "Enter Mode",
      .EntersMode = mode,
  };
}

kernel::Result accessRow() {
  return kernel::Result{
      .ID = "qev.reminders.requestAccess",
      .Title = "Reminders",
      .Subtitle = "Grant Qev access to your reminders to surface them here",
      .Icon = {.Kind = kernel::IconTile, .Ref = "lock.fill", .Tint = "orange"},
      .Default = {.ID = "qev.reminders.requestAccess"},
      .PrimaryActionTitle = "Grant Access",
      .StaysInMode = true,
  };
}

kernel::Result addResult(const std::string& title, std::optional<Time> due, bool stay) {
  std::string subtitle;
  if (due) {
    subtitle = "Due " + dueText(*due);
  } else if (!title.empty()) {
    subtitle = "No due date detected \u2014 Enter to create open-ended";
  } else {
    subtitle = "Type the reminder text after `remind me to`";
  }
  return kernel::Result{
      .ID = "qev.reminders.add." + title,
      .Title = title.empty() ? "Add Reminder" : "Add Reminder: " + title,
      .Subtitle = std::move(subtitle),
      .Icon = {.Kind = kernel::IconTile, .Ref = "plus.circle.fill", .Tint = "orange"},
      .Default = {.ID = "qev.reminders.add",
                  .Arg = kernel::StringArg(encodeAdd(
                      {.title = title, .due = due ? unixSeconds(*due) : 0, .stay = stay}))},
      .PrimaryActionTitle = "Add Reminder",
      .StaysInMode = stay,
      .StableIdentity = "qev.reminders.add",
      .Relevance = 900,
  };
}

kernel::Result rowResult(const Item& item, Time now, const std::string& app) {
  std::string subtitle;
  if (item.Due) subtitle = "Due " + dueText(*item.Due);
  if (!item.CalendarTitle.empty()) {
    if (!subtitle.empty()) subtitle += " \u00B7 ";
    subtitle += item.CalendarTitle;
  }
  const std::string id = "qev.reminders.row." + item.ID;
  auto action = [](const char* verb, std::string title, const char* icon, kernel::Invocation inv,
                   bool keepOpen = false) {
    return kernel::Action{.ID = std::string("qev.reminders.action.") + verb,
                          .Title = std::move(title),
                          .Icon = icon,
                          .Invocation = std::move(inv),
                          .KeepOpen = keepOpen};
  };
  const kernel::Invocation complete{.ID = "qev.reminders.complete",
                                    .Arg = kernel::StringArg(item.ID)};
  return kernel::Result{
      .ID = id,
      .Title = item.Title,
      .Subtitle = std::move(subtitle),
      .Icon = {.Kind = kernel::IconTile, .Ref = "circle", .Tint = "orange"},
      .Default = complete,
      .PrimaryActionTitle = "Mark Complete",
      .Actions =
          {
              action("complete", "Mark Complete", "checkmark.circle", complete),
              action("dueTomorrow", "Due Tomorrow", "calendar.badge.clock",
                     dueInv(item.ID, localDue(now, 1))),
              action("dueToday", "Due Today", "calendar", dueInv(item.ID, localDue(now, 0))),
              action("copyTitle", "Copy Title", "doc.on.doc",
                     {.ID = "qev.reminders.copyTitle", .Arg = kernel::StringArg(item.Title)}, true),
              action("delete", "Delete Reminder", "trash",
                     {.ID = "qev.reminders.delete", .Arg = kernel::StringArg(item.ID)}),
              action("dueNextWeek", "Due Next Week", "calendar.badge.plus",
                     dueInv(item.ID, localDue(now, 7))),
              action("clearDueDate", "Clear Due Date", "calendar.badge.minus",
                     dueInv(item.ID, std::nullopt)),
              action("openApp", "Open " + app, "checklist", {.ID = "qev.reminders.openApp"}),
          },
      .StaysInMode = true,
      .StableIdentity = id,
  };
}

Time localDue(Time now, int days) {
  Time at = localDayAt(now, days, 9, 0);
  if (days == 0 && at < now) return now;
  return at;
}

std::string dueText(Time t) {
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local = localTm(t);
  int hour = local.tm_hour % 12;
  return fmt::format("{} {}, {}, {}:{:02} {}", months[local.tm_mon], local.tm_mday,
                     local.tm_year + 1900, hour == 0 ? 12 : hour, local.tm_min,
                     local.tm_hour < 12 ? "AM" : "PM");
}

kernel::Invocation dueInv(const std::string& id, std::optional<Time> due) {
  return {.ID = "qev.reminders.setDueDate",
          .Arg = kernel::StringArg(
              encodeDue({.id = id, .due = due ? unixSeconds(*due) : 0, .set = due.has_value()}))};
}

}  // namespace qev::contrib::reminders
