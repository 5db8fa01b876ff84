#pragma once

// Gives the allocator's free memory back to the system once the program has been quiet for a
// moment after work. Searches run on many threads and glibc gives each a heap of its own
// ("arena"); what a search frees stays in its arena until the allocator is asked to trim, so a
// few dozen searches with long result lists left the program holding 200+ MB it no longer used.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "kernel/context.h"
#include "ports/host.h"

namespace qev::desktop {

// Hands free memory back to the system (malloc_trim).
void TrimHeap();

class IdleTrim {
 public:
  using TrimFunc = std::function<void()>;

  // trim runs on the trimmer's own thread, once after each burst of work, when no Poke came
  // for quiet.
  IdleTrim(std::shared_ptr<ports::Clock> clock, TrimFunc trim = TrimHeap,
           ports::Duration quiet = std::chrono::seconds(2));
  // Stops waiting and joins the thread.
  ~IdleTrim();
  IdleTrim(const IdleTrim&) = delete;
  IdleTrim& operator=(const IdleTrim&) = delete;

  // Work happened. Cheap, from any thread.
  void Poke();

 private:
  void run();

  std::shared_ptr<ports::Clock> clock_;
  TrimFunc trim_;
  const ports::Duration quiet_;
  kernel::Context ctx_;
  kernel::CancelFunc cancel_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::uint64_t pokes_ = 0;
  std::jthread thread_;  // last: starts once everything it reads exists
};

}  // namespace qev::desktop
