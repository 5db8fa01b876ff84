#include "contrib/quicklinks/editor.h"

#include <cctype>

#include <fmt/format.h>

#include "contrib/common/commands.h"
#include "contrib/quicklinks/quicklinks.h"
#include "kernel/text.h"

namespace qev::contrib::quicklinks {

namespace {

constexpr const char* saveCommand = "qev.quicklinks.save";
constexpr const char* deleteCommand = "qev.quicklinks.delete";

kernel::Action formAction(const Quicklink& link, std::string id, std::string title) {
  return kernel::Action{
      .ID = std::move(id),
      .Title = std::move(title),
      .Icon = "pencil",
      .Invocation = {.ID = saveCommand, .Arg = kernel::StringArg(link.ID)},
      .KeepOpen = true,
      .Form = {{.Key = "name", .Label = "Name", .Value = link.Name},
               {.Key = "keyword", .Label = "Keyword", .Value = link.Keyword},
               {.Key = "url",
                .Label = "Address ({argument} is what you type after the keyword)",
                .Value = link.URLTemplate}},
  };
}

// Saves the form: a new link when the argument names none. The icon is kept.
Status save(Store& store, kernel::Exec& e) {
  Quicklink link{.ID = e.Arg.String(),
                 .Name = kernel::TrimSpace(e.Arg.Field("name")),
                 .Keyword = kernel::TrimSpace(e.Arg.Field("keyword")),
                 .URLTemplate = kernel::TrimSpace(e.Arg.Field("url"))};
  Status st = Check(link, store.List());
  if (st) {
    if (link.ID.empty()) {
      st = store.Add(link);
    } else if (auto was = store.Get(link.ID)) {
      link.Icon = was->Icon;
      st = store.Update(link);
    } else {
      st = Fail("it was deleted meanwhile");
    }
  }
  return common::ReportChange(e, st, "quick link", "Saved", link.Name);
}

Status remove(Store& store, kernel::Exec& e) {
  auto link = store.Get(e.Arg.String());
  if (!link) return Ok();
  return common::ReportChange(e, store.Delete(link->ID), "quick link", "Deleted", link->Name);
}

// "scheme:" as addresses begin: a letter, then letters, digits, "+", "-" or ".".
bool hasScheme(std::string_view address) {
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(address[0]))) return false;
  for (char c : address.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

}  // namespace

void RegisterEditor(kernel::Launcher& launcher, std::shared_ptr<Store> store) {
  launcher.AddCommand(kernel::NewCommand({.ID = saveCommand, .Title = "Save Quick Link"},
                                         [store](kernel::Exec& e) { return save(*store, e); }));
  launcher.AddCommand(kernel::NewCommand({.ID = deleteCommand, .Title = "Delete Quick Link"},
                                         [store](kernel::Exec& e) { return remove(*store, e); }));
}

Status Check(const Quicklink& link, const std::vector<Quicklink>& all) {
  if (kernel::TrimSpace(link.Name).empty()) return Fail("it needs a name");
  if (link.Keyword.empty()) return Fail("it needs a keyword");
  if (common::HasSpace(link.Keyword)) return Fail("a keyword is one word, without spaces");
  if (link.URLTemplate.empty()) return Fail("it needs an address");
  if (!link.URLTemplate.starts_with('/') && !hasScheme(link.URLTemplate)) {
    return Fail("the address must start with a scheme such as https:// or be a full path");
  }
  const std::string keyword = kernel::Lower(link.Keyword);
  for (const auto& other : all) {
    if (other.ID != link.ID && kernel::Lower(other.Keyword) == keyword) {
      return Fail(
          fmt::format("{} is already the keyword of \u201C{}\u201D", link.Keyword, other.Name));
    }
  }
  return Ok();
}

std::vector<kernel::Action> EditActions(const Quicklink& link) {
  return {formAction(link, "qev.quicklinks.action.edit", "Edit Quick Link"),
          kernel::Action{.ID = "qev.quicklinks.action.delete",
                         .Title = "Delete Quick Link",
                         .Icon = "trash",
                         .Invocation = {.ID = deleteCommand, .Arg = kernel::StringArg(link.ID)},
                         .KeepOpen = true}};
}

std::vector<kernel::Result> EditorRows(Store& store, const std::string& filter) {
  const std::string folded = kernel::Lower(kernel::TrimSpace(filter));
  std::vector<kernel::Result> rows;
  if (std::string_view("new quick link").find(folded) != std::string_view::npos) {
    rows.push_back(kernel::Result{
        .ID = "qev.quicklinks.new",
        .Title = "New Quick Link",
        .Subtitle = "An address you open by a keyword",
        .Icon = {.Kind = kernel::IconTile, .Ref = "plus", .Tint = "blue"},
        .PrimaryActionTitle = "Add",
        .Actions = {formAction(Quicklink{}, "qev.quicklinks.action.add", "New Quick Link")},
        .StaysInMode = true,
        .SkipFrecency = true,
    });
  }
  for (const auto& link : store.List()) {
    if (!folded.empty() && kernel::Lower(link.Name).find(folded) == std::string::npos &&
        kernel::Lower(link.Keyword).find(folded) == std::string::npos) {
      continue;
    }
    rows.push_back(common::EditingRow(
        linkResult(link, std::nullopt), "qev.quicklinks.edit." + link.ID,
        "Quick link \u00B7 " + link.Keyword + " \u00B7 " + link.URLTemplate, EditActions(link)));
  }
  return rows;
}

}  // namespace qev::contrib::quicklinks
