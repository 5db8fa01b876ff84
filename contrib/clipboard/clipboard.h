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

class pasteCmd final : public kernel::Command {
 public:
  explicit pasteCmd(std::shared_ptr<Store> store) : store(std::move(store)) {}
  Status Execute(kernel::Exec& e) override;
  kernel::CommandID ID() const override { return "qev.clipboard.paste"; }
  std::string Title() const override { return "Paste"; }
  bool UserActionable() const override { return true; }

 private:
  std::shared_ptr<Store> store;
};

class copyCmd final : public kernel::Command {
 public:
  copyCmd(std::shared_ptr<Store> store, std::shared_ptr<ports::Clipboard> clip)
      : store(std::move(store)), clip(std::move(clip)) {}
  Status Execute(kernel::Exec& e) override;
  kernel::CommandID ID() const override { return "qev.clipboard.copy"; }
  std::string Title() const override { return "Copy"; }
  bool UserActionable() const override { return true; }

 private:
  std::shared_ptr<Store> store;
  std::shared_ptr<ports::Clipboard> clip;
};

class pinCmd final : public kernel::Command {
 public:
  explicit pinCmd(std::shared_ptr<Store> store) : store(std::move(store)) {}
  Status Execute(kernel::Exec& e) override;
  kernel::CommandID ID() const override { return "qev.clipboard.pin"; }
  std::string Title() const override { return "Pin"; }
  bool UserActionable() const override { return true; }

 private:
  std::shared_ptr<Store> store;
};

class deleteCmd final : public kernel::Command {
 public:
  explicit deleteCmd(std::shared_ptr<Store> store) : store(std::move(store)) {}
  Status Execute(kernel::Exec& e) override;
  kernel::CommandID ID() const override { return "qev.clipboard.delete"; }
  std::string Title() const override { return "Delete"; }
  bool UserActionable() const override { return true; }

 private:
  std::shared_ptr<Store> store;
};

class loadMoreCmd final : public kernel::Command {
 public:
  explicit loadMoreCmd(std::shared_ptr<provider> p) : p(std::move(p)) {}
  Status Execute(kernel::Exec& e) override;
  kernel::CommandID ID() const override { return "qev.clipboard.loadMore"; }
  std::string Title() const override { return "Load More Clipboard Entries"; }
  bool UserActionable() const override { return false; }

 private:
  std::shared_ptr<provider> p;
};

class noopCmd final : public kernel::Command {
 public:
  Status Execute(kernel::Exec&) override { return Ok(); }
  kernel::CommandID ID() const override { return "qev.clipboard.noop"; }
  std::string Title() const override { return "No Action"; }
  bool UserActionable() const override { return false; }
};

}  // namespace qev::contrib::clipboard
