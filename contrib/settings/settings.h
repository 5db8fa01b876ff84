#pragma once

// The "Settings" mode: an entry row for beginnings of the word, and a placeholder panel row
// inside the mode. Nothing is read or written yet.

#include <memory>
#include <string>
#include <vector>

#include "kernel/launcher.h"

namespace qev::contrib::settings {

void Register(kernel::Launcher& launcher);

// ---- internal to the module ----

class provider final : public kernel::Provider {
 public:
  provider();
  std::string ID() const override { return "qev.settings"; }
  int Priority() const override { return 40; }
  std::vector<kernel::Result> Search(const kernel::Context& ctx, const kernel::Query& q) override;

  const kernel::ModeRef mode;
};

}  // namespace qev::contrib::settings
