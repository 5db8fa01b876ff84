#include "contrib/snippets/editor.h"

#include <fmt/format.h>

#include "contrib/common/commands.h"
#include "contrib/snippets/snippets.h"
#include "kernel/text.h"

namespace qev::contrib::snippets {

namespace {

constexpr const char* saveCommand = "qev.snippets.save";
constexpr const char* deleteCommand = "qev.snippets.delete";

kernel::Action formAction(const Snippet& s, std::string id, std::string title) {
  return kernel::Action{
      .ID = std::move(id),
      .Title = std::move(title),
      .Icon = "pencil",
      .Invocation = {.ID = saveCommand, .Arg = kernel::StringArg(s.ID)},
      .KeepOpen = true,
      .Form = {{.Key = "name", .Label = "Name", .Value = s.Name},
               {.Key = "trigger", .Label = "Trigger (optional, such as ;sig)", .Value = s.Trigger},
               {.Key = "body",
                .Label = "Text ({date}, {time}, {clipboard} and {uuid} are filled in)",
                .Value = s.Body,
                .Multiline = true}},
  };
}

// Saves the form: a new snippet when the argument names none.
Status save(Store& store, kernel::Exec& e) {
  Snippet s{.ID = e.Arg.String(),
            .Name = kernel::TrimSpace(e.Arg.Field("name")),
            .Trigger = kernel::TrimSpace(e.Arg.Field("trigger")),
            .Body = e.Arg.Field("body")};
  Status st = Check(s, store.List());
  if (st) {
    if (s.ID.empty()) {
      st = store.Add(s);
    } else if (!store.Get(s.ID)) {
      st = Fail("it was deleted meanwhile");
    } else {
      st = store.Update(s);
    }
  }
  return common::ReportChange(e, st, "snippet", "Saved", s.Name);
}

Status remove(Store& store, kernel::Exec& e) {
  auto s = store.Get(e.Arg.String());
  if (!s) return Ok();
  return common::ReportChange(e, store.Delete(s->ID), "snippet", "Deleted", s->Name);
}

}  // namespace

void RegisterEditor(kernel::Launcher& launcher, std::shared_ptr<Store> store) {
  launcher.AddCommand(kernel::NewCommand({.ID = saveCommand, .Title = "Save Snippet"},
                                         [store](kernel::Exec& e) { return save(*store, e); }));
  launcher.AddCommand(kernel::NewCommand({.ID = deleteCommand, .Title = "Delete Snippet"},
                                         [store](kernel::Exec& e) { return remove(*store, e); }));
}

Status Check(const Snippet& s, const std::vector<Snippet>& all) {
  if (kernel::TrimSpace(s.Name).empty()) return Fail("it needs a name");
  if (kernel::TrimSpace(s.Body).empty()) return Fail("it needs a text");
  if (s.Trigger.empty()) return Ok();
  if (common::HasSpace(s.Trigger)) return Fail("a trigger is one word, without spaces");
  const std::string trigger = kernel::Lower(s.Trigger);
  for (const auto& other : all) {
    if (other.ID != s.ID && kernel::Lower(other.Trigger) == trigger) {
      return Fail(
          fmt::format("{} is already the trigger of \u201C{}\u201D", s.Trigger, other.Name));
    }
  }
  return Ok();
}

std::vector<kernel::Action> EditActions(const Snippet& s) {
  return {formAction(s, "qev.snippets.action.edit", "Edit Snippet"),
          kernel::Action{.ID = "qev.snippets.action.delete",
                         .Title = "Delete Snippet",
                         .Icon = "trash",
                         .Invocation = {.ID = deleteCommand, .Arg = kernel::StringArg(s.ID)},
                         .KeepOpen = true}};
}

std::vector<kernel::Result> EditorRows(Store& store, const std::string& filter) {
  const std::string folded = kernel::Lower(kernel::TrimSpace(filter));
  std::vector<kernel::Result> rows;
  if (std::string_view("new snippet").find(folded) != std::string_view::npos) {
    rows.push_back(kernel::Result{
        .ID = "qev.snippets.new",
        .Title = "New Snippet",
        .Subtitle = "A text you paste by its name or trigger",
        .Icon = {.Kind = kernel::IconTile, .Ref = "plus", .Tint = "green"},
        .PrimaryActionTitle = "Add",
        .Actions = {formAction(Snippet{}, "qev.snippets.action.add", "New Snippet")},
        .StaysInMode = true,
        .SkipFrecency = true,
    });
  }
  for (const auto& s : store.List()) {
    if (!folded.empty() && kernel::Lower(s.Name).find(folded) == std::string::npos &&
        kernel::Lower(s.Trigger).find(folded) == std::string::npos) {
      continue;
    }
    kernel::Result r = snippetResult(s);
    rows.push_back(common::EditingRow(r, "qev.snippets.edit." + s.ID,
                                      "Snippet \u00B7 " + r.Subtitle, EditActions(s)));
  }
  return rows;
}

}  // namespace qev::contrib::snippets
