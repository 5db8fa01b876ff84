#pragma once

// The one way other threads reach GTK: jobs run on the thread that owns GLib's default main
// context (the main thread, which acquires it at start-up and runs the GTK loop).

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace qev::desktop {

class GtkThread {
 public:
  GtkThread();

  // Runs fn on the GTK thread and waits for it; directly when called there. False, with fn not
  // run, once the thread is closed (its loop no longer runs), so no caller waits forever.
  bool Run(const std::function<void()>& fn);
  // Queues fn for the GTK thread without waiting; dropped once the thread is closed.
  void Post(std::function<void()> fn);
  // From the GTK thread, once its loop has ended: releases every waiter, drops later jobs.
  void Close();

  // True on the thread that owns the default main context.
  static bool OnGtkThread();

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool closed = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace qev::desktop
