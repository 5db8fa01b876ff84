#include "apps/desktop/linux/after_quiet.h"

namespace qev::desktop {

AfterQuiet::AfterQuiet(std::shared_ptr<ports::Clock> clock, ports::Duration quiet, Action action)
    : clock_(std::move(clock)), quiet_(quiet), action_(std::move(action)) {
  std::tie(ctx_, cancel_) = kernel::Context().WithCancel();
  if (clock_ && action_) thread_ = std::jthread([this] { run(); });
}

AfterQuiet::~AfterQuiet() {
  Stop();
}

void AfterQuiet::Stop() {
  cancel_();
  if (thread_.joinable()) thread_.join();
}

void AfterQuiet::poke(pokes& p) {
  {
    std::lock_guard lock(p.mu);
    ++p.count;
  }
  p.cv.notify_all();
}

void AfterQuiet::Poke() {
  poke(*pokes_);
}

std::function<void()> AfterQuiet::Poker() {
  return [p = pokes_] { poke(*p); };
}

void AfterQuiet::run() {
  const auto stop = ctx_.Token();
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(pokes_->mu);
      if (!pokes_->cv.wait(lock, stop, [&] { return pokes_->count != seen; })) return;
      seen = pokes_->count;
    }
    for (;;) {
      if (!clock_->After(quiet_)->Recv(stop)) return;
      std::lock_guard lock(pokes_->mu);
      if (pokes_->count == seen) break;
      seen = pokes_->count;
    }
    action_(ctx_);
    if (ctx_.Done()) return;
  }
}

}  // namespace qev::desktop
