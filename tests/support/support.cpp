#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qev::testing {

std::shared_ptr<kernel::Chan<ports::Time>> ManualClock::After(ports::Duration d) {
  auto ch = std::make_shared<kernel::Chan<ports::Time>>(1);
  (void)AfterFunc(d, [this, ch] { ch->TrySend(Now()); });
  return ch;
}

kernel::CancelFunc ManualClock::AfterFunc(ports::Duration d, std::function<void()> fn) {
  auto stopped = std::make_shared<bool>(false);
  kernel::CancelFunc cancel = [this, stopped] {
    std::lock_guard lock(mu_);
    *stopped = true;
  };
  if (d <= ports::Duration::zero()) {
    fn();
    return cancel;
  }
  std::lock_guard lock(mu_);
  timers_.emplace(now_ + std::chrono::duration_cast<ports::Time::duration>(d),
                  timer{std::move(fn), stopped});
  cv_.notify_all();
  return cancel;
}

ports::Time ManualClock::Now() {
  std::lock_guard lock(mu_);
  return now_;
}

void ManualClock::Advance(ports::Duration d) {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard lock(mu_);
    now_ += std::chrono::duration_cast<ports::Time::duration>(d);
    while (!timers_.empty() && timers_.begin()->first <= now_) {
      auto& t = timers_.begin()->second;
      if (!*t.stopped) due.push_back(std::move(t.call));
      timers_.erase(timers_.begin());
    }
  }
  // In deadline order, outside the lock: a call may read the time or start a timer.
  for (auto& call : due) call();
}

bool ManualClock::WaitForTimers(std::size_t n) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, safetyLimit, [&] { return pendingLocked() >= n; });
}

std::size_t ManualClock::Pending() {
  std::lock_guard lock(mu_);
  return pendingLocked();
}

std::size_t ManualClock::pendingLocked() const {
  return static_cast<std::size_t>(std::count_if(timers_.begin(), timers_.end(),
                                                [](const auto& t) { return !*t.second.stopped; }));
}

void RecordingSink::Present(kernel::View v) {
  std::lock_guard lock(mu_);
  views_.push_back(std::move(v));
  cv_.notify_all();
}

std::vector<kernel::View> RecordingSink::Views() {
  std::lock_guard lock(mu_);
  return views_;
}

std::size_t RecordingSink::Count() {
  std::lock_guard lock(mu_);
  return views_.size();
}

kernel::View RecordingSink::Last() {
  std::lock_guard lock(mu_);
  return views_.empty() ? kernel::View{} : views_.back();
}

kernel::View RecordingSink::WaitFor(const std::function<bool(const kernel::View&)>& pred,
                                    std::size_t from) {
  std::unique_lock lock(mu_);
  std::size_t checked = from;
  kernel::View found;
  bool ok = cv_.wait_for(lock, safetyLimit, [&] {
    for (; checked < views_.size(); ++checked) {
      if (pred(views_[checked])) {
        found = views_[checked];
        return true;
      }
    }
    return false;
  });
  if (!ok) ADD_FAILURE() << "no matching view within the safety limit";
  return found;
}

bool RecordingSink::WaitForCount(std::size_t n) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, safetyLimit, [&] { return views_.size() >= n; });
}

void FakePanel::Hide() {
  std::lock_guard lock(mu_);
  visible_ = false;
  ++hides_;
}

void FakePanel::Show() {
  std::lock_guard lock(mu_);
  visible_ = true;
  ++shows_;
}

bool FakePanel::Visible() {
  std::lock_guard lock(mu_);
  return visible_;
}

int FakePanel::Shows() {
  std::lock_guard lock(mu_);
  return shows_;
}

int FakePanel::Hides() {
  std::lock_guard lock(mu_);
  return hides_;
}

}  // namespace qev::testing
