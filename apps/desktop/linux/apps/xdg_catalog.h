#pragma once

// The Linux program's catalog: the applications of the XDG desktop files, started through GIO.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/linux/env.h"
#include "contrib/apps/apps.h"
#include "contrib/apps/entry_list.h"

namespace qev::desktop {

// The "applications" folders to read, earliest first: under $XDG_DATA_HOME (else
// ~/.local/share), then under each of $XDG_DATA_DIRS (else /usr/local/share:/usr/share).
// Relative folders are ignored, as the XDG rules require.
std::vector<std::string> ApplicationFolders(const EnvLookup& env);

// The application of one desktop file with the given desktop-file id, or none when the file
// is not one to list: unreadable or malformed, not of Type Application, Hidden, NoDisplay,
// excluded by OnlyShowIn/NotShowIn for the desktops in currentDesktops (the parts of
// $XDG_CURRENT_DESKTOP), its TryExec or Exec program missing, or without a name. The name is
// localised for the process's locale.
std::optional<contrib::apps::Entry> ReadDesktopFile(
    const std::string& path, const std::string& id,
    const std::vector<std::string>& currentDesktops);

class XDGCatalog final : public contrib::apps::Catalog {
 public:
  // env is read at each warm-up; the default is the process environment.
  explicit XDGCatalog(EnvLookup env = ProcessEnv) : env_(std::move(env)) {}

  // The same as Launch: running applications are not tracked yet.
  Status Activate(const std::string& path) override;
  contrib::apps::Entries Installed() override;
  // Starts the desktop file's application through GIO (its Exec line, never a shell), with the
  // default display's launch context when there is a display. The GIO work runs where GTK may
  // be used: on the thread that owns the default main context.
  Status Launch(const std::string& path) override;
  contrib::apps::Entries Running() override;
  // Reads every folder of ApplicationFolders recursively, each in lexical order; a file shadows
  // later files with the same desktop-file id, whether or not it is listed itself. Never
  // fails; a cancelled warm-up keeps what it found.
  Status Warm(const kernel::Context& ctx) override;

 private:
  EnvLookup env_;
  contrib::apps::EntryList entries_;
};

}  // namespace qev::desktop
