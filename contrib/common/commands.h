#pragma once

// Command functions that several providers share, for kernel::NewCommand.

#include <memory>
#include <string>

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
