#pragma once

#include <memory>
#include <string>
#include <vector>

#include "contrib/snippets/store.h"
#include "kernel/launcher.h"
#include "ports/host.h"

namespace qev::contrib::snippets {

// Reads (or first creates) snippets.json in the user-data folder and adds the snippets
// provider and its paste and copy commands. clipboard and userData may be absent; without a
// user-data folder the built-in snippets live in memory only.
std::shared_ptr<Store> Register(kernel::Launcher& launcher,
                                std::shared_ptr<ports::Clipboard> clipboard,
                                std::shared_ptr<ports::UserData> userData);

// ---- internal to the module ----

// Lists the snippets whose name or trigger contains the query, at top level only.
class provider final : public kernel::Provider {
 public:
  explicit provider(std::shared_ptr<Store> store) : store(std::move(store)) {}
  std::string ID() const override { return "qev.snippets"; }
  int Priority() const override { return 34; }
  std::vector<kernel::Result> Search(const kernel::Context& ctx, const kernel::Query& q) override;

 private:
  std::shared_ptr<Store> store;
};

kernel::Result snippetResult(const Snippet& s);
// The body with its tokens filled in; the clipboard's text (empty when there is none or it
// cannot be read) stands for "{clipboard}".
std::string expandBody(const Snippet& s, ports::Clipboard* clipboard);

}  // namespace qev::contrib::snippets
