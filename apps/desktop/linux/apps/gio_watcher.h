#pragma once

// File and folder watching through GIO's file monitors.

#include "ports/host.h"

namespace qev::desktop {

class GioWatcher final : public ports::FsWatcher {
 public:
  // Watches each path: a folder for changes to its entries, anything else (also a path that
  // does not exist yet) for being created, changed or removed. cb runs on the GTK thread with
  // the changed path and must return quickly. The monitors live on the GTK thread, so watching
  // and stopping wait (bounded) for it; once it has stopped, nothing is watched.
  std::function<void()> Watch(const std::vector<std::string>& paths, Callback cb) override;
};

}  // namespace qev::desktop
