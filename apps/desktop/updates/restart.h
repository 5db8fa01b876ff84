#pragma once

// Swapping the running program's executable for a staged one and starting the new program once
// this one has let go.

#include <sys/types.h>

#include <memory>
#include <string>

#include "kernel/error.h"

namespace qev::desktop::updates {

// Holds the hand-off: while it lives the new program waits; destroying it (or this process
// ending) starts the new program.
class Handoff {
 public:
  Handoff(int fd, pid_t waiter) : fd_(fd), waiter_(waiter) {}
  ~Handoff();
  Handoff(const Handoff&) = delete;
  Handoff& operator=(const Handoff&) = delete;

 private:
  int fd_;
  pid_t waiter_;
};

// Puts a copy of staged beside exe and renames it over exe, keeping the old file as exe + ".old"
// until the new program has started; if it cannot start, the old file is put back and started
// instead. Any failure before the rename leaves exe as it was.
Expected<std::unique_ptr<Handoff>> ReplaceAndRestart(const std::string& staged,
                                                     const std::string& exe);

}  // namespace qev::desktop::updates
