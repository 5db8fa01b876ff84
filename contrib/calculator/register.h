#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kernel/launcher.h"
#include "ports/host.h"

namespace qev::contrib::calculator {

// Adds the calculator's provider and its copy command; clipboard may be absent.
void Register(kernel::Launcher& launcher, std::shared_ptr<ports::Clipboard> clipboard);

// ---- internal to the module ----

// Answers a top-level query that is an arithmetic expression with one row holding its value.
class provider final : public kernel::Provider {
 public:
  std::string ID() const override { return "qev.calculator"; }
  int Priority() const override { return 100; }
  std::vector<kernel::Result> Search(const kernel::Context& ctx, const kernel::Query& q) override;
};

// Writes the row's value to the clipboard and flashes "Copied".
class copyResult final : public kernel::Command {
 public:
  explicit copyResult(std::shared_ptr<ports::Clipboard> clip) : clip(std::move(clip)) {}
  Status Execute(kernel::Exec& e) override;
  kernel::CommandID ID() const override { return "qev.calculator.copy"; }
  std::string Title() const override { return "Copy Result"; }
  bool UserActionable() const override { return true; }

 private:
  std::shared_ptr<ports::Clipboard> clip;
};

}  // namespace qev::contrib::calculator
