#pragma once

// Test doubles shared by every module's tests: a manual clock, a recording view sink and a
// fake panel. Waiting helpers block on condition variables with a generous safety limit, so a
// broken test fails instead of hanging; no test depends on how long anything takes.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "kernel/types.h"
#include "ports/host.h"

namespace qev::testing {

inline constexpr auto safetyLimit = std::chrono::seconds(20);

// Time moves only when Advance is called.
class ManualClock final : public ports::Clock {
 public:
  explicit ManualClock(ports::Time start = ports::Time(std::chrono::hours(24 * 365 * 50)))
      : now_(start) {}

  std::shared_ptr<kernel::Chan<ports::Time>> After(ports::Duration d) override;
  kernel::CancelFunc AfterFunc(ports::Duration d, std::function<void()> fn) override;
  ports::Time Now() override;

  // Moves time forward and fires every timer that falls due, in deadline order.
  void Advance(ports::Duration d);
  // Blocks until at least n timers are pending; false after the safety limit.
  bool WaitForTimers(std::size_t n);
  std::size_t Pending();

 private:
  std::size_t pendingLocked() const;

  std::mutex mu_;
  std::condition_variable cv_;
  ports::Time now_;
  struct timer {
    std::function<void()> call;
    std::shared_ptr<bool> stopped;  // under mu_
  };
  std::multimap<ports::Time, timer> timers_;
};

// Counts what happens on other threads; a test waits for a count.
class Counter {
 public:
  void Add() {
    {
      std::lock_guard lock(mu_);
      ++n_;
    }
    cv_.notify_all();
  }
  // False after the safety limit.
  bool WaitFor(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, safetyLimit, [&] { return n_ >= n; });
  }
  int Count() {
    std::lock_guard lock(mu_);
    return n_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int n_ = 0;
};

// Records every View it is handed.
class RecordingSink final : public kernel::ViewSink {
 public:
  void Present(kernel::View v) override;

  std::vector<kernel::View> Views();
  std::size_t Count();
  kernel::View Last();
  // Blocks until some recorded view (from index `from` on) satisfies pred; returns it. Fails
  // the current test after the safety limit.
  kernel::View WaitFor(const std::function<bool(const kernel::View&)>& pred, std::size_t from = 0);
  // Blocks until at least n views were recorded.
  bool WaitForCount(std::size_t n);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<kernel::View> views_;
};

class FakePanel final : public ports::Panel {
 public:
  explicit FakePanel(bool nonActivating = false) : nonActivating_(nonActivating) {}
  ports::Caps Caps() override { return {.Glass = 1, .NonActivating = nonActivating_}; }
  void Hide() override;
  void SetAppearance(ports::Appearance) override {}
  void Show() override;
  bool Visible() override;
  int Shows();
  int Hides();

 private:
  std::mutex mu_;
  bool nonActivating_;
  bool visible_ = false;
  int shows_ = 0;
  int hides_ = 0;
};

}  // namespace qev::testing
