#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "kernel/chan.h"
#include "kernel/context.h"
#include "ports/host.h"

namespace qev::kernel {

// The system clock. After and AfterFunc are served by one timer thread per clock, started on
// first use and joined when the clock is destroyed.
class RealClock final : public ports::Clock {
 public:
  RealClock() = default;
  ~RealClock() override;
  RealClock(const RealClock&) = delete;
  RealClock& operator=(const RealClock&) = delete;

  std::shared_ptr<Chan<ports::Time>> After(ports::Duration d) override;
  CancelFunc AfterFunc(ports::Duration d, std::function<void()> fn) override;
  ports::Time Now() override;

 private:
  void run(std::stop_token stop);

  std::mutex mu_;
  std::condition_variable_any wake_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timers_;
  std::jthread thread_;
};

// A child of parent that also ends once d has passed on clock (or when its cancel function is
// called, or when parent ends). Cancelling it stops the timer.
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, ports::Clock& clock,
                                           ports::Duration d);

}  // namespace qev::kernel
