#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kernel/launcher.h"
#include "ports/desktop.h"
#include "ports/host.h"

namespace qev::contrib::files {

// Adds the files provider and its open command. The desktop finds and opens the files; the
// runner tells the home folder. Either may be absent.
void Register(kernel::Launcher& launcher, std::shared_ptr<ports::Desktop> desktop,
              std::shared_ptr<ports::Runner> runner);

// ---- internal to the module ----

// Finds files and folders in the home folder by name, newest first, with the matching home
// folder first when the query begins its name. Top level only.
class provider final : public kernel::Provider {
 public:
  provider(std::shared_ptr<ports::Desktop> desktop, std::shared_ptr<ports::Runner> run)
      : desktop(std::move(desktop)), run(std::move(run)) {}
  std::string ID() const override { return "qev.files"; }
  int Priority() const override { return 30; }
  std::vector<kernel::Result> Search(const kernel::Context& ctx, const kernel::Query& q) override;

  std::string homeDir() const;
  std::vector<std::string> findNames(const kernel::Context& ctx,
                                     const std::vector<std::string>& variants, int limit) const;
  // Up to max names containing name below the home folder; none when the search fails.
  std::vector<std::string> find(const kernel::Context& ctx, const std::string& name, int max) const;

 private:
  std::shared_ptr<ports::Desktop> desktop;
  std::shared_ptr<ports::Runner> run;
};

kernel::Result fileResult(const std::string& path, const std::string& query,
                          const std::string& home, bool isShortcut);

// The open command: opens the absolute path with its default application; the panel hides only
// when that worked.
std::shared_ptr<kernel::Command> openFile(std::shared_ptr<ports::Desktop> desktop);

}  // namespace qev::contrib::files
