#include "apps/desktop/host/heap_trim.h"

#include <malloc.h>

namespace qev::desktop {

HeapTrim::HeapTrim(std::shared_ptr<ports::Clock> clock, ports::Duration quiet, Trim trim)
    : clock_(std::move(clock)),
      quiet_(quiet),
      trim_(trim ? std::move(trim) : Trim([] { malloc_trim(0); })),
      worker_([this](std::stop_token stop) { run(stop); }) {}

HeapTrim::~HeapTrim() {
  worker_.request_stop();
  if (worker_.joinable()) worker_.join();
}

void HeapTrim::Poke() {
  {
    std::lock_guard lock(mu_);
    ++pokes_;
  }
  poked_.notify_one();
}

void HeapTrim::run(std::stop_token stop) {
  std::uint64_t trimmed = 0;  // the pokes answered by the last trim
  for (;;) {
    std::uint64_t seen = 0;
    {
      std::unique_lock lock(mu_);
      if (!poked_.wait(lock, stop, [&] { return pokes_ != trimmed; })) return;
      seen = pokes_;
    }
    // Quiet means no poke during a whole wait; a poke meanwhile starts the wait again.
    for (;;) {
      if (!clock_->After(quiet_)->Recv(stop)) return;
      std::lock_guard lock(mu_);
      if (pokes_ == seen) break;
      seen = pokes_;
    }
    trim_();
    trimmed = seen;
  }
}

}  // namespace qev::desktop
