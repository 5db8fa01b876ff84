#pragma once

// Placements for the window that was in front before the panel showed (maximise, centre,
// halves, quarters, thirds, next and previous display), offered by title and keyword. The
// desktop's window manager does the placing; this module only names the layout.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/launcher.h"

namespace qev::contrib::windows {

using Layout = std::string;

// Applies a placement to the window that was in front before the panel was shown.
class Manager {
 public:
  virtual ~Manager() = default;
  virtual Status Apply(const Layout& layout) = 0;
};

// Adds the provider and one command per layout. manager may be absent: the commands then only
// hide the panel.
void Register(kernel::Launcher& launcher, std::shared_ptr<Manager> manager);

// ---- internal to the module ----

struct action {
  std::string cmd;
  Layout layout;
  std::string title;
  std::string subtitle;
  std::string symbol;
  std::string tint;
  std::vector<std::string> keywords;
};

// The fifteen entries, in the order their rows appear.
const std::vector<action>& catalogue();

class provider final : public kernel::Provider {
 public:
  std::string ID() const override { return "qev.windows"; }
  int Priority() const override { return 33; }
  std::vector<kernel::Result> Search(const kernel::Context& ctx, const kernel::Query& q) override;
};

kernel::Result actionResult(std::string_view query, const action& a);

}  // namespace qev::contrib::windows
