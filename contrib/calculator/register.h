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

}  // namespace qev::contrib::calculator
