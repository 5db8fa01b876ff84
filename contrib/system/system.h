#pragma once

// Machine-wide actions (sleep, lock, appearance, trash, hidden files, eject, quit all, restart,
// shut down, log out) offered by title and keyword. Each hides the panel, then asks the desktop
// for its action and passes on the desktop's error.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/launcher.h"
#include "ports/desktop.h"

namespace qev::contrib::system {

// Adds the provider and its ten commands. desktop may be absent: the commands then only hide.
void Register(kernel::Launcher& launcher, std::shared_ptr<ports::Desktop> desktop);

// ---- internal to the module ----

struct action {
  std::string cmd;
  std::string title;
  std::string subtitle;
  std::string symbol;
  std::string tint;
  std::vector<std::string> keywords;
};

// The ten entries in the order their rows appear, worded for a desktop.
std::vector<action> catalogue(const ports::Words& words);

// What a command does, given the desktop; without one (null) nothing happens and it succeeds.
using perform = std::function<Status(ports::Desktop*)>;

// The action of the command with this identifier; empty for an unknown one.
perform performFor(const std::string& cmd);

class provider final : public kernel::Provider {
 public:
  explicit provider(std::vector<action> entries = catalogue({})) : entries_(std::move(entries)) {}
  std::string ID() const override { return "qev.system"; }
  int Priority() const override { return 35; }
  std::vector<kernel::Result> Search(const kernel::Context& ctx, const kernel::Query& q) override;

 private:
  const std::vector<action> entries_;
};

kernel::Result actionResult(std::string_view query, const action& a);

}  // namespace qev::contrib::system
