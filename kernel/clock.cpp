#include "kernel/clock.h"

namespace qev::kernel {

RealClock::~RealClock() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

ports::Time RealClock::Now() {
  return std::chrono::system_clock::now();
}

std::shared_ptr<Chan<ports::Time>> RealClock::After(ports::Duration d) {
  auto ch = std::make_shared<Chan<ports::Time>>(1);
  if (d <= ports::Duration::zero()) {
    ch->TrySend(Now());
    return ch;
  }
  std::lock_guard lock(mu_);
  timers_.emplace(std::chrono::steady_clock::now() + d, ch);
  if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token st) { run(st); });
  wake_.notify_one();
  return ch;
}

void RealClock::run(std::stop_token stop) {
  std::unique_lock lock(mu_);
  while (!stop.stop_requested()) {
    if (timers_.empty()) {
      wake_.wait(lock, stop, [&] { return !timers_.empty(); });
      continue;
    }
    auto first = timers_.begin()->first;
    if (std::chrono::steady_clock::now() < first) {
      // Woken early by a new, possibly sooner timer, by stop, or by the deadline.
      wake_.wait_until(lock, stop, first, [&] { return timers_.begin()->first < first; });
      continue;
    }
    auto ch = std::move(timers_.begin()->second);
    timers_.erase(timers_.begin());
    ch->TrySend(Now());
  }
}

}  // namespace qev::kernel
