#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace qev::kernel {

// A bounded, multi-producer multi-consumer queue. Send waits while the queue is full and
// Recv while it is empty; both give up when their stop token is triggered. A producer may
// close the queue to say no more values follow: Recv still hands out what is queued, then
// reports the end.
template <class T>
class Chan {
 public:
  explicit Chan(std::size_t capacity = 1) : capacity_(capacity ? capacity : 1) {}
  Chan(const Chan&) = delete;
  Chan& operator=(const Chan&) = delete;

  // False when the stop token ended the wait, or the queue was closed, before the value went in.
  bool Send(T value, std::stop_token stop = {}) {
    std::unique_lock lock(mu_);
    if (!notFull_.wait(lock, stop, [&] { return closed_ || q_.size() < capacity_; })) return false;
    if (closed_) return false;
    q_.push_back(std::move(value));
    notEmpty_.notify_one();
    return true;
  }

  bool TrySend(T value) {
    std::lock_guard lock(mu_);
    if (closed_ || q_.size() >= capacity_) return false;
    q_.push_back(std::move(value));
    notEmpty_.notify_one();
    return true;
  }

  // Empty when the stop token ended the wait first, or when the queue is closed and drained.
  std::optional<T> Recv(std::stop_token stop = {}) {
    std::unique_lock lock(mu_);
    if (!notEmpty_.wait(lock, stop, [&] { return closed_ || !q_.empty(); })) return std::nullopt;
    if (q_.empty()) return std::nullopt;
    return popLocked();
  }

  std::optional<T> TryRecv() {
    std::lock_guard lock(mu_);
    if (q_.empty()) return std::nullopt;
    return popLocked();
  }

  // Idempotent; wakes every waiting sender and receiver.
  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    notEmpty_.notify_all();
    notFull_.notify_all();
  }

  bool Closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }

  std::size_t Size() const {
    std::lock_guard lock(mu_);
    return q_.size();
  }

 private:
  T popLocked() {
    T v = std::move(q_.front());
    q_.pop_front();
    notFull_.notify_one();
    return v;
  }

  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable_any notEmpty_;
  std::condition_variable_any notFull_;
  std::deque<T> q_;
  bool closed_ = false;
};

}  // namespace qev::kernel
