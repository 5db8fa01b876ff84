#include "kernel/clock.h"

#include <atomic>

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
  (void)AfterFunc(d, [this, ch] { ch->TrySend(Now()); });
  return ch;
}

CancelFunc RealClock::AfterFunc(ports::Duration d, std::function<void()> fn) {
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  auto call = [stopped, fn = std::move(fn)] {
    if (!stopped->exchange(true)) fn();
  };
  CancelFunc cancel = [stopped] { stopped->store(true); };
  if (d <= ports::Duration::zero()) {
    call();
    return cancel;
  }
  std::lock_guard lock(mu_);
  timers_.emplace(std::chrono::steady_clock::now() + d, std::move(call));
  if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token st) { run(st); });
  wake_.notify_one();
  return cancel;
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
    auto call = std::move(timers_.begin()->second);
    timers_.erase(timers_.begin());
    // Outside the lock: what it cancels may start or stop other timers.
    lock.unlock();
    call();
    lock.lock();
  }
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, ports::Clock& clock,
                                           ports::Duration d) {
  auto [ctx, cancel] = parent.WithCancel();
  CancelFunc stopTimer = clock.AfterFunc(d, cancel);
  return {ctx, [cancel, stopTimer] {
            stopTimer();
            cancel();
          }};
}

}  // namespace qev::kernel
