#include "apps/desktop/linux/ui_thread/gtk_thread.h"

#include <glib.h>

namespace qev::desktop {

namespace {

struct Job {
  std::function<void()> fn;
  bool done = false;
};

struct Scheduled {
  std::shared_ptr<void> state;  // keeps the shared state alive for the callback
  std::shared_ptr<Job> job;
  std::function<void()> run;  // runs the job unless closed
};

gboolean dispatch(gpointer data) {
  static_cast<Scheduled*>(data)->run();
  return G_SOURCE_REMOVE;
}

void drop(gpointer data) {
  delete static_cast<Scheduled*>(data);
}

// Always queued, even from the GTK thread itself, and never run by whichever thread happens to
// be free to take the context.
void schedule(Scheduled* s) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, dispatch, s, drop);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace

GtkThread::GtkThread() : state_(std::make_shared<State>()) {}

bool GtkThread::OnGtkThread() {
  return g_main_context_is_owner(g_main_context_default());
}

bool GtkThread::Run(const std::function<void()>& fn) {
  {
    std::lock_guard lock(state_->mu);
    if (state_->closed) return false;
  }
  if (OnGtkThread()) {
    fn();
    return true;
  }
  auto job = std::make_shared<Job>();
  // The caller waits, so fn and what it refers to outlive the job unless the thread closes;
  // a closed thread never runs it.
  job->fn = [&fn] { fn(); };
  auto state = state_;
  auto* s = new Scheduled{state, job, [state, job] {
                            {
                              std::lock_guard lock(state->mu);
                              if (state->closed) return;
                            }
                            job->fn();
                            {
                              std::lock_guard lock(state->mu);
                              job->done = true;
                            }
                            state->cv.notify_all();
                          }};
  schedule(s);
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, [&] { return job->done || state_->closed; });
  return job->done;
}

void GtkThread::Post(std::function<void()> fn) {
  auto state = state_;
  {
    std::lock_guard lock(state->mu);
    if (state->closed) return;
  }
  auto* s = new Scheduled{state, nullptr, [state, fn = std::move(fn)] {
                            {
                              std::lock_guard lock(state->mu);
                              if (state->closed) return;
                            }
                            fn();
                          }};
  schedule(s);
}

void GtkThread::Close() {
  {
    std::lock_guard lock(state_->mu);
    state_->closed = true;
  }
  state_->cv.notify_all();
}

}  // namespace qev::desktop
