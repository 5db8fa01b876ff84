#include "contrib/common/commands.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "kernel/text.h"

namespace qev::contrib::common {

kernel::CommandFunc CopyArgument(std::shared_ptr<ports::Clipboard> clipboard, std::string toast) {
  return [clipboard = std::move(clipboard), toast = std::move(toast)](kernel::Exec& e) -> Status {
    if (!clipboard) return Ok();
    if (auto st = clipboard->Write(ports::Paste{.Text = e.Arg.String()}); !st) return st;
    if (!toast.empty()) e.Toast(toast);
    return Ok();
  };
}

Status ReportChange(kernel::Exec& e, const Status& st, std::string_view what, std::string_view done,
                    std::string_view name) {
  if (st) {
    e.Toast(fmt::format("{} \u201C{}\u201D", done, name));
  } else {
    e.ErrorToast(
        fmt::format("The {} was not {}: {}", what, kernel::Lower(done), st.error().message));
  }
  e.Refresh();
  return st;
}

kernel::Result EditingRow(kernel::Result row, std::string id, std::string subtitle,
                          std::vector<kernel::Action> actions) {
  row.ID = std::move(id);
  row.StableIdentity = row.ID;
  row.Subtitle = std::move(subtitle);
  row.Default = {};
  row.PrimaryActionTitle = "Edit";
  row.Actions = std::move(actions);
  row.StaysInMode = true;
  row.SkipFrecency = true;
  row.Relevance.reset();
  return row;
}

bool HasSpace(std::string_view text) {
  return std::ranges::any_of(text,
                             [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

std::string AppName(ports::Desktop* desktop, ports::AppKind kind) {
  return desktop ? desktop->AppName(kind) : std::string(ports::Name(kind));
}

kernel::CommandFunc OpenDefaultApp(std::shared_ptr<ports::Desktop> desktop, ports::AppKind kind) {
  return [desktop = std::move(desktop), kind](kernel::Exec& e) -> Status {
    e.Hide();
    if (!desktop) return Ok();
    return desktop->OpenDefaultApp(kind);
  };
}

}  // namespace qev::contrib::common
