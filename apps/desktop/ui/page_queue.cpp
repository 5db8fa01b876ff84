#include "apps/desktop/ui/page_queue.h"

#include <algorithm>

namespace qev::desktop {

namespace {
constexpr const char* viewEvent = "launcher:view";
}

void PageQueue::Push(const std::string& name, std::string script,
                     std::optional<Clock::time_point> holdUntil) {
  if (name == viewEvent) {
    std::erase_if(waiting_, [](const Entry& e) { return e.name == viewEvent; });
    held_.reset();
    if (holdUntil) {
      held_ = Held{std::move(script), *holdUntil};
      return;
    }
  } else if (waiting_.size() >= maxWaiting) {
    auto oldest = std::find_if(waiting_.begin(), waiting_.end(),
                               [](const Entry& e) { return e.name != viewEvent; });
    if (oldest != waiting_.end()) waiting_.erase(oldest);
  }
  waiting_.push_back(Entry{name, std::move(script)});
}

std::optional<PageQueue::Script> PageQueue::Next(Clock::time_point now) {
  if (held_ && now >= held_->until) {
    waiting_.push_back(Entry{viewEvent, std::move(held_->script)});
    held_.reset();
  }
  if (!ready_ || inFlight_ != 0 || waiting_.empty()) return std::nullopt;
  Script s{.id = ++lastID_, .text = std::move(waiting_.front().script)};
  waiting_.pop_front();
  inFlight_ = s.id;
  return s;
}

std::optional<PageQueue::Clock::time_point> PageQueue::HeldUntil() const {
  if (!held_) return std::nullopt;
  return held_->until;
}

void PageQueue::Done(std::uint64_t id) {
  if (id != 0 && id == inFlight_) inFlight_ = 0;
}

void PageQueue::Reset() {
  ready_ = false;
  inFlight_ = 0;
}

void PageQueue::Ready() {
  ready_ = true;
}

}  // namespace qev::desktop
