#pragma once

// Runs an action on a thread of its own once pokes have stopped coming for a quiet time: a
// burst of pokes (a package writing many files, a user typing) gives one run, after its last
// poke, and none comes while nothing happens.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "kernel/context.h"
#include "ports/host.h"

namespace qev::desktop {

class AfterQuiet {
 public:
  // The action gets a context that is cancelled when this stops.
  using Action = std::function<void(const kernel::Context&)>;

  AfterQuiet(std::shared_ptr<ports::Clock> clock, ports::Duration quiet, Action action);
  // Stops.
  ~AfterQuiet();
  AfterQuiet(const AfterQuiet&) = delete;
  AfterQuiet& operator=(const AfterQuiet&) = delete;

  // Something happened. Cheap, from any thread.
  void Poke();
  // The same as a function that stays safe to call once this is gone (for callbacks that may
  // outlive it); it then does nothing.
  std::function<void()> Poker();
  // Cancels the wait or the action in progress and waits for the thread; no action runs after.
  void Stop();

 private:
  // Shared with the pokers.
  struct pokes {
    std::mutex mu;
    std::condition_variable_any cv;
    std::uint64_t count = 0;
  };

  static void poke(pokes& p);
  void run();

  std::shared_ptr<ports::Clock> clock_;
  const ports::Duration quiet_;
  Action action_;
  kernel::Context ctx_;
  kernel::CancelFunc cancel_;
  std::shared_ptr<pokes> pokes_ = std::make_shared<pokes>();
  std::jthread thread_;  // last: starts once everything it reads exists
};

}  // namespace qev::desktop
