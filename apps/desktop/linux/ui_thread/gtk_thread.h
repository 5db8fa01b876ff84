#pragma once

// The one way other threads reach GTK: work runs on the thread that owns GLib's default main
// context (the main thread, which acquires it at start-up and runs the GTK loop).
//
//   GtkThread::Post   queues work and does not wait (the window's own updates);
//   GtkThread::Run    runs work there and waits until it ran or the loop has closed;
//   Invoke            runs work there and waits at most a time limit for it (and its value);
//   Await             starts work there whose value arrives in a later callback (a clipboard
//                     owner's answer), and waits at most a time limit for it.
//
// Invoke and Await run the work at once when the calling thread owns the context or can take
// it (no loop runs yet, as in tests). The work and its Reply are shared with the loop, so a
// waiter that gave up leaves nothing dangling: work must own what it uses.

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace qev::desktop {

// A value handed back from the GTK thread, now or from one of its later callbacks. The first
// value set counts; later ones are dropped. Any number of threads may wait for it.
template <class T>
class Reply {
 public:
  void Set(T value) {
    {
      std::lock_guard lock(mu_);
      if (value_) return;
      value_ = std::move(value);
    }
    cv_.notify_all();
  }

  bool Done() const {
    std::lock_guard lock(mu_);
    return value_.has_value();
  }

  // A copy of the value once set within limit; empty when it was not.
  std::optional<T> Wait(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, limit, [&] { return value_.has_value(); })) return std::nullopt;
    return value_;
  }

  // A copy of the value once set; empty once stop is requested first.
  std::optional<T> Wait(std::stop_token stop) const {
    std::unique_lock lock(mu_);
    if (!cv_.wait(lock, stop, [&] { return value_.has_value(); })) return std::nullopt;
    return value_;
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable_any cv_;
  std::optional<T> value_;
};

namespace ui_thread_detail {
// Runs job on the GTK thread: at once when this thread owns or can take the default context.
void Invoke(std::function<void()> job);
}  // namespace ui_thread_detail

// Starts work on the GTK thread with reply, which work (or a later callback it arranges) sets;
// waits up to limit for the value.
template <class T>
std::optional<T> Await(std::function<void(std::shared_ptr<Reply<T>>)> start,
                       std::chrono::milliseconds limit,
                       std::shared_ptr<Reply<T>> reply = std::make_shared<Reply<T>>()) {
  ui_thread_detail::Invoke([start = std::move(start), reply] { start(reply); });
  return reply->Wait(limit);
}

// Runs work on the GTK thread and waits up to limit for its value. Empty when that loop did not
// run it in time (it may have stopped).
template <class T>
std::optional<T> Invoke(std::function<T()> work,
                        std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return Await<T>([work = std::move(work)](std::shared_ptr<Reply<T>> r) { r->Set(work()); }, limit);
}

// Runs work on the GTK thread and waits up to limit for it to end; false when it did not in
// time.
bool Invoke(std::function<void()> work, std::chrono::milliseconds limit = std::chrono::seconds(10));

class GtkThread {
 public:
  GtkThread();

  // Runs fn on the GTK thread and waits for it; directly when called there. False, with fn not
  // run, once the thread is closed (its loop no longer runs), so no caller waits forever.
  bool Run(const std::function<void()>& fn);
  // Queues fn for the GTK thread without waiting, even from that thread; dropped once the
  // thread is closed.
  void Post(std::function<void()> fn);
  // From the GTK thread, once its loop has ended: releases every waiter, drops later jobs.
  void Close();

  // True on the thread that owns the default main context.
  static bool OnGtkThread();

 private:
  // Shared with the queued jobs, which may outlive this object on a loop that never ran them.
  std::shared_ptr<std::stop_source> closed_;
};

}  // namespace qev::desktop
