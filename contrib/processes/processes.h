#pragma once

// "quit NAME" or "kill NAME" lists the running processes whose name matches, never the
// launcher's own; each row quits its process gently, or at once from its actions.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/launcher.h"

namespace qev::contrib::processes {

struct Proc {
  int PID = 0;
  std::string Name;      // may be empty
  std::string BundleID;  // may be empty
  std::string Path;      // may be empty
  // When it started, in clock ticks after boot: with the PID it names one process, where the
  // PID alone may pass to another once this one ends.
  std::uint64_t Started = 0;
  bool operator==(const Proc&) const = default;
};

// The running processes, as the desktop host sees them. Called from several tasks at once.
class Snapshot {
 public:
  virtual ~Snapshot() = default;
  // Both end the process List gave with pid and started, and no other; when that one is gone
  // the error's message is "No such process". Errors are shown to the user as they are.
  virtual Status ForceTerminate(int pid, std::uint64_t started) = 0;
  virtual std::vector<Proc> List() = 0;
  virtual int SelfPID() = 0;
  virtual Status Terminate(int pid, std::uint64_t started) = 0;
};

// Adds the provider and the quit and force-quit commands. snapshot may be absent: nothing is
// listed and the commands do nothing.
void Register(kernel::Launcher& launcher, std::shared_ptr<Snapshot> snapshot);

// ---- internal to the module ----

struct verbSplit {
  std::string verb;
  std::string rest;
  bool found = false;
  bool operator==(const verbSplit&) const = default;
};
// "kill" or "quit", in any letter case, alone or followed by one space and the rest.
verbSplit splitVerb(std::string_view text);

class provider final : public kernel::Provider {
 public:
  explicit provider(std::shared_ptr<Snapshot> snapshot) : snapshot(std::move(snapshot)) {}
  std::string ID() const override { return "qev.processes"; }
  int Priority() const override { return 34; }
  std::vector<kernel::Result> Search(const kernel::Context& ctx, const kernel::Query& q) override;

 private:
  std::shared_ptr<Snapshot> snapshot;
};

// A row's argument: "PID:STARTED".
std::string target(const Proc& p);
struct targetArg {
  int pid = 0;
  std::uint64_t started = 0;
  bool operator==(const targetArg&) const = default;
};
// None unless text is "PID:STARTED" with a positive PID.
std::optional<targetArg> parseTarget(std::string_view text);

kernel::Result procResult(const Proc& p);

}  // namespace qev::contrib::processes
