#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qev::kernel {

// Threads kept for short jobs that start on every keystroke (search workers, collectors,
// spinners), so a search starts without creating threads. A job that finds no idle thread gets
// a new one; threads stay for later jobs. Jobs end through their own cancellation context, which
// the owner cancels before Wait.
class Pool {
 public:
  Pool() = default;
  ~Pool() { Wait(); }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  void Go(std::function<void()> job) {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
    if (idle_ >= jobs_.size()) {
      more_.notify_one();
    } else {
      threads_.emplace_back([this] { work(); });
    }
  }

  // Runs what is queued, then joins every thread. Jobs may still start jobs meanwhile.
  void Wait() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      more_.notify_all();
    }
    for (;;) {
      {
        std::lock_guard lock(mu_);
        threads.swap(threads_);
      }
      if (threads.empty()) return;
      for (auto& t : threads) t.join();
      threads.clear();
    }
  }

 private:
  void work() {
    std::unique_lock lock(mu_);
    for (;;) {
      ++idle_;
      more_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;  // stopping, nothing left
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable more_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace qev::kernel
