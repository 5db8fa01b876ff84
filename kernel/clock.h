#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "kernel/chan.h"
#include "ports/host.h"

namespace qev::kernel {

// The system clock. After is served by one timer thread per clock, started on first use and
// joined when the clock is destroyed.
class RealClock final : public ports::Clock {
 public:
  RealClock() = default;
  ~RealClock() override;
  RealClock(const RealClock&) = delete;
  RealClock& operator=(const RealClock&) = delete;

  std::shared_ptr<Chan<ports::Time>> After(ports::Duration d) override;
  ports::Time Now() override;

 private:
  void run(std::stop_token stop);

  std::mutex mu_;
  std::condition_variable_any wake_;
  std::multimap<std::chrono::steady_clock::time_point, std::shared_ptr<Chan<ports::Time>>> timers_;
  std::jthread thread_;
};

}  // namespace qev::kernel
