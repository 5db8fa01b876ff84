#pragma once

// Work that must run where GTK and GIO may be used: on the thread that owns GLib's default main
// context.

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace qev::desktop {

// Runs work at once when this thread owns (or can take) the default main context, otherwise on
// the loop that owns it, and waits for the answer. Empty when that loop did not run it within
// `limit` (it may have stopped); the job is shared, so a waiter that gave up leaves nothing
// dangling.
template <class T>
std::optional<T> OnMainContext(std::function<T()> work,
                               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  struct job {
    std::function<T()> work;
    std::mutex mu;
    std::condition_variable cv;
    std::optional<T> result;
  };
  auto shared = std::make_shared<job>();
  shared->work = std::move(work);
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto& j = **static_cast<std::shared_ptr<job>*>(data);
        T value = j.work();
        {
          std::lock_guard lock(j.mu);
          j.result = std::move(value);
        }
        j.cv.notify_all();
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<job>(shared),
      [](gpointer data) { delete static_cast<std::shared_ptr<job>*>(data); });
  std::unique_lock lock(shared->mu);
  if (!shared->cv.wait_for(lock, limit, [&] { return shared->result.has_value(); })) {
    return std::nullopt;
  }
  return std::move(shared->result);
}

}  // namespace qev::desktop
