#pragma once

// Machine-wide actions (sleep, lock, appearance, trash, hidden files, eject, quit all, restart,
// shut down, log out) offered by title and keyword. Each hides the panel, then runs fixed
// programs through the host runner and passes on the runner's error.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/launcher.h"
#include "ports/host.h"

namespace qev::contrib::system {

// Adds the provider and its ten commands. runner may be absent: the commands then only hide.
void Register(kernel::Launcher& launcher, std::shared_ptr<ports::Runner> runner);

// ---- internal to the module ----

struct action {
  std::string cmd;
  std::string title;
  std::string subtitle;
  std::string symbol;
  std::string tint;
  std::vector<std::string> keywords;
};

// The ten entries, in the order their rows appear.
const std::vector<action>& catalogue();

// What a command does, given the runner (which may be null).
using perform = std::function<Status(ports::Runner*)>;

// The script texts the commands hand to osascript.
extern const std::string scriptRestart;
extern const std::string scriptShutdown;
extern const std::string scriptLockScreen;
extern const std::string scriptLogOut;
extern const std::string scriptEmptyTrash;
extern const std::string scriptToggleDarkMode;
extern const std::string scriptEjectAll;
extern const std::string scriptQuitAllApps;

// Runs one program with a context that is never cancelled and no options; only the runner's
// error counts. Without a runner nothing runs and the call succeeds.
Status runProgram(ports::Runner* runner, const std::string& name,
                  const std::vector<std::string>& args);
// Reads the file manager's hidden-files setting, writes its opposite, and restarts the file
// manager only once the write succeeded.
Status toggleHiddenFiles(ports::Runner* runner);
// The action of the command with this identifier; empty for an unknown one.
perform performFor(const std::string& cmd);

class provider final : public kernel::Provider {
 public:
  std::string ID() const override { return "qev.system"; }
  int Priority() const override { return 35; }
  std::vector<kernel::Result> Search(const kernel::Context& ctx, const kernel::Query& q) override;
};

class shellCmd final : public kernel::Command {
 public:
  shellCmd(std::string id, std::string title, std::shared_ptr<ports::Runner> runner, perform run)
      : id(std::move(id)),
        title(std::move(title)),
        runner(std::move(runner)),
        run(std::move(run)) {}
  Status Execute(kernel::Exec& e) override;
  kernel::CommandID ID() const override { return id; }
  std::string Title() const override { return title; }
  bool UserActionable() const override { return true; }

 private:
  std::string id;
  std::string title;
  std::shared_ptr<ports::Runner> runner;
  perform run;
};

kernel::Result actionResult(std::string_view query, const action& a);

}  // namespace qev::contrib::system
