#pragma once

// The clipboard history provider: an entry row at top level, and a mode that lists, filters,
// pages, pins, deletes, copies and pastes what passed through the clipboard.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "contrib/clipboard/store.h"
#include "kernel/launcher.h"
#include "ports/host.h"

namespace qev::contrib::clipboard {

// Adds the provider and its commands and returns the store it lists. With a clipboard, also
// registers the watcher, ticking on clock (the system clock when absent); without one the
// history stays empty.
std::shared_ptr<Store> Register(kernel::Launcher& launcher,
                                std::shared_ptr<ports::Clipboard> clipboard,
                                std::shared_ptr<ports::Clock> clock);

// ---- internal to the module ----

inline constexpr int pageSize = 40;

class provider final : public kernel::Provider {
 public:
  explicit provider(std::shared_ptr<Store> store);

  std::string ID() const override { return "qev.clipboard"; }
  int Priority() const override { return 35; }
  std::vector<kernel::Result> Search(const kernel::Context& ctx, const kernel::Query& q) override;

  // Shows another page of the unfiltered list.
  void loadMore();
  int Loaded();

  // Nothing in the launcher reports entering or leaving a mode, so neither is called.
  void ModeDidActivate(const kernel::Mode& mode);
  void ModeWillDeactivate(const kernel::Mode& mode);

  const std::shared_ptr<Store> store;
  const kernel::ModeRef mode;

 private:
  std::vector<kernel::Result> modeList(const kernel::Context& ctx, const kernel::Query& q);

  std::mutex mu;
  int loaded = pageSize;  // how many entries the unfiltered list shows
};

kernel::Result rowResult(const entry& e);
// The clipboard content that pasting or copying e puts back.
ports::Paste pasteOf(const entry& e);

}  // namespace qev::contrib::clipboard
