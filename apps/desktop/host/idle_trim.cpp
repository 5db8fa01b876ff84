#include "apps/desktop/host/idle_trim.h"

#include <malloc.h>

namespace qev::desktop {

void TrimHeap() {
  ::malloc_trim(0);
}

IdleTrim::IdleTrim(std::shared_ptr<ports::Clock> clock, TrimFunc trim, ports::Duration quiet)
    : clock_(std::move(clock)), trim_(std::move(trim)), quiet_(quiet) {
  std::tie(ctx_, cancel_) = kernel::Context().WithCancel();
  if (clock_ && trim_) thread_ = std::jthread([this] { run(); });
}

IdleTrim::~IdleTrim() {
  cancel_();
  if (thread_.joinable()) thread_.join();
}

void IdleTrim::Poke() {
  {
    std::lock_guard lock(mu_);
    ++pokes_;
  }
  cv_.notify_all();
}

void IdleTrim::run() {
  const auto stop = ctx_.Token();
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mu_);
      if (!cv_.wait(lock, stop, [&] { return pokes_ != seen; })) return;
      seen = pokes_;
    }
    // Typing is a burst of searches: trim once it has stopped, not between keys.
    for (;;) {
      if (!clock_->After(quiet_)->Recv(stop)) return;
      std::lock_guard lock(mu_);
      if (pokes_ == seen) break;
      seen = pokes_;
    }
    trim_();
  }
}

}  // namespace qev::desktop
