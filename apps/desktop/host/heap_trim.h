#pragma once

// Hands memory freed after a burst of work back to the system once the program has been quiet
// for a while. glibc keeps freed memory in its heaps, one heap per thread that ever allocated,
// and returns only the top of each; after the searches of a long list or a pasted page of text
// the heaps of the search threads keep tens of megabytes each for the rest of a run that lasts
// weeks. One trim after the work ends gives the free pages back.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "ports/host.h"

namespace qev::desktop {

class HeapTrim {
 public:
  using Trim = std::function<void()>;

  // trim runs on a thread of its own, once quiet has passed on clock since the last Poke;
  // absent, glibc's malloc_trim does.
  HeapTrim(std::shared_ptr<ports::Clock> clock, ports::Duration quiet, Trim trim = nullptr);
  ~HeapTrim();
  HeapTrim(const HeapTrim&) = delete;
  HeapTrim& operator=(const HeapTrim&) = delete;

  // Work happened: the next trim waits for quiet from now. Cheap and safe from any thread.
  void Poke();

 private:
  void run(std::stop_token stop);

  const std::shared_ptr<ports::Clock> clock_;
  const ports::Duration quiet_;
  const Trim trim_;
  std::mutex mu_;
  std::condition_variable_any poked_;
  std::uint64_t pokes_ = 0;  // guarded by mu_
  std::jthread worker_;      // last: starts once the rest is built, joined first
};

}  // namespace qev::desktop
