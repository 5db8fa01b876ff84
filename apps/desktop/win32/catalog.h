#pragma once

// The Windows catalog of installed applications: FSCatalog walks the Start Menu folders for
// shortcuts, plain file walking that builds and is tested anywhere. The Linux program uses
// XDGCatalog (linux/apps/xdg_catalog.h).

#include <memory>
#include <string>
#include <vector>

#include "contrib/apps/apps.h"
#include "contrib/apps/entry_list.h"
#include "ports/host.h"

namespace qev::desktop {

class FSCatalog final : public contrib::apps::Catalog {
 public:
  // runner answers the environment ("ProgramData" and the home folder's variable) and starts
  // the command interpreter; it may be absent, and then nothing is found or started.
  explicit FSCatalog(std::shared_ptr<ports::Runner> runner) : runner_(std::move(runner)) {}

  // The same as Launch: running applications are not tracked.
  Status Activate(const std::string& path) override;
  contrib::apps::Entries Installed() override;
  // Hands the shortcut to "cmd /C start", reporting only a failure to start the interpreter.
  Status Launch(const std::string& path) override;
  contrib::apps::Entries Running() override;
  // Never fails; a cancelled warm-up keeps what it found.
  Status Warm(const kernel::Context& ctx) override;

 private:
  std::shared_ptr<ports::Runner> runner_;
  contrib::apps::EntryList entries_;
};

// The shortcuts under roots, each root walked depth-first with every folder's items in lexical
// order of their names: ".lnk" files in any letter case, without "uninstall" or "help" in their
// names, the first of names equal apart from letter case. A missing or unreadable folder gives
// nothing; cancellation ends the walk of each root at its next item.
std::vector<contrib::apps::Entry> findShortcuts(const kernel::Context& ctx,
                                                const std::vector<std::string>& roots);

}  // namespace qev::desktop
