#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace qev::kernel {

// Owns the threads a component starts. Finished threads are joined when the next one starts;
// the rest are joined on Wait or destruction. Tasks end through their own cancellation
// context, which the owner cancels before joining.
class Tasks {
 public:
  Tasks() = default;
  ~Tasks() { Wait(); }
  Tasks(const Tasks&) = delete;
  Tasks& operator=(const Tasks&) = delete;

  void Go(std::function<void()> fn) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(mu_);
    reapLocked();
    running_.push_back(Entry{done, std::thread([fn = std::move(fn), done] {
                               fn();
                               done->store(true, std::memory_order_release);
                             })});
  }

  // Joins every task, including tasks started by tasks while it waits.
  void Wait() {
    for (;;) {
      std::list<Entry> all;
      {
        std::lock_guard lock(mu_);
        if (running_.empty()) return;
        all.swap(running_);
      }
      for (auto& e : all) e.thread.join();
    }
  }

 private:
  struct Entry {
    std::shared_ptr<std::atomic<bool>> done;
    std::thread thread;
  };
  void reapLocked() {
    for (auto it = running_.begin(); it != running_.end();) {
      if (it->done->load(std::memory_order_acquire)) {
        it->thread.join();
        it = running_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::mutex mu_;
  std::list<Entry> running_;
};

}  // namespace qev::kernel
