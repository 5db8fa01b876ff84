#pragma once

// Swapping the running program's executable for a staged one and starting the new program once
// this one has let go.

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "apps/desktop/linux/fd.h"
#include "apps/desktop/updates/stage.h"
#include "kernel/error.h"

namespace qev::desktop::updates {

// Holds the hand-off: while it lives the new program waits; destroying it (or this process
// ending) starts the new program.
class Handoff {
 public:
  Handoff(Fd fd, pid_t waiter) : fd_(std::move(fd)), waiter_(waiter) {}
  ~Handoff();
  Handoff(const Handoff&) = delete;
  Handoff& operator=(const Handoff&) = delete;

 private:
  Fd fd_;
  pid_t waiter_;
};

// Replaces the installed pair with copies of the staged one. Each copy is written beside the
// file it replaces and renamed over it, the desktop program first; the old files stay as
// <name>.old, hard links made before the renames, for the way back. If the second rename fails
// the first is undone, so the pair is never left half new. Once the hand-off ends the new desktop
// program starts with args; if it cannot start, the old pair is put back and started instead.
// Any failure before the renames leaves the installed pair as it was.
Expected<std::unique_ptr<Handoff>> ReplaceAndRestart(const ProgramPair& staged,
                                                     const ProgramPair& installed,
                                                     const std::vector<std::string>& args);

}  // namespace qev::desktop::updates
