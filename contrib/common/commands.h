#pragma once

// Command functions that several providers share, for kernel::NewCommand.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/launcher.h"
#include "ports/desktop.h"
#include "ports/host.h"

namespace qev::contrib::common {

// Writes the argument's text to the clipboard and, once written, flashes toast (none when
// empty). A failed write is the command's error; without a clipboard nothing happens.
kernel::CommandFunc CopyArgument(std::shared_ptr<ports::Clipboard> clipboard,
                                 std::string toast = {});

// Hides the panel and opens the desktop's default application for kind, passing on its error;
// without a desktop it only hides.
kernel::CommandFunc OpenDefaultApp(std::shared_ptr<ports::Desktop> desktop, ports::AppKind kind);

// The name of the application OpenDefaultApp opens for kind, for the texts of rows; the kind's
// plain name without a desktop.
std::string AppName(ports::Desktop* desktop, ports::AppKind kind);

// How a command that changes a user's store ends: a toast such as "Saved “Name”" (done, then
// the entry's name) when st succeeded, an error toast such as "The snippet was not saved: why"
// otherwise; then the search runs again so the rows show the change. Returns st.
Status ReportChange(kernel::Exec& e, const Status& st, std::string_view what, std::string_view done,
                    std::string_view name);

// The settings mode's row for editing one entry: the entry's own row under a new id and
// subtitle, staying in the mode, with the editing actions in place of its own; Enter opens the
// first of them.
kernel::Result EditingRow(kernel::Result row, std::string id, std::string subtitle,
                          std::vector<kernel::Action> actions);

// Whether text holds white space, which a keyword or trigger cannot.
bool HasSpace(std::string_view text);

// Asks source for access (an absent source refuses); when refused, opens the desktop's privacy
// settings so the user can grant it there. Either way the search runs again. Source has
// bool RequestAccess(const kernel::Context&).
template <class Source>
kernel::CommandFunc RequestAccess(std::shared_ptr<Source> source,
                                  std::shared_ptr<ports::Desktop> desktop,
                                  ports::SettingsPanel privacy) {
  return [source = std::move(source), desktop = std::move(desktop), privacy](kernel::Exec& e) {
    if ((!source || !source->RequestAccess(kernel::Context())) && desktop) {
      (void)desktop->OpenSettings(privacy);
    }
    e.Refresh();
    return Ok();
  };
}

}  // namespace qev::contrib::common
