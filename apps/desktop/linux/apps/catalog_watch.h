#pragma once

// Keeps the application catalog current: watches the folders it reads and rebuilds it once
// they have been quiet for a moment after a change. The catalog swaps its list whole, so
// searches use the old list until the new one is complete.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/desktop/linux/after_quiet.h"
#include "kernel/context.h"
#include "ports/host.h"

namespace qev::desktop {

// The paths to watch for the catalog's application folders: each existing folder and every
// folder below it; a folder that does not exist yet is watched for its creation.
std::vector<std::string> WatchedFolders(const std::vector<std::string>& applicationFolders);

class CatalogWatch {
 public:
  using FoldersFunc = std::function<std::vector<std::string>()>;
  using RebuildFunc = std::function<void(const kernel::Context&)>;

  // folders is asked again after every rebuild (new folders may have appeared); rebuild runs on
  // the watch's own thread, never two at once.
  CatalogWatch(std::shared_ptr<ports::FsWatcher> watcher, std::shared_ptr<ports::Clock> clock,
               FoldersFunc folders, RebuildFunc rebuild,
               ports::Duration quiet = std::chrono::milliseconds(500));
  // Stops watching, cancels a rebuild in progress and waits for it.
  ~CatalogWatch();
  CatalogWatch(const CatalogWatch&) = delete;
  CatalogWatch& operator=(const CatalogWatch&) = delete;

  void Start();

 private:
  void arm();

  std::shared_ptr<ports::FsWatcher> watcher_;
  FoldersFunc folders_;
  RebuildFunc rebuild_;
  bool started_ = false;
  std::function<void()> unwatch_;  // the rebuilding thread's once started
  AfterQuiet rebuilds_;            // last: its thread rebuilds with what is above
};

}  // namespace qev::desktop
