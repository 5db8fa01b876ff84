#include "apps/desktop/linux/ui_thread/gtk_thread.h"

namespace qev::desktop {

namespace {

using Job = std::function<void()>;

gboolean dispatch(gpointer data) {
  (*static_cast<Job*>(data))();
  return G_SOURCE_REMOVE;
}

void drop(gpointer data) {
  delete static_cast<Job*>(data);
}

}  // namespace

void ui_thread_detail::Invoke(Job job) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, dispatch, new Job(std::move(job)), drop);
}

bool Invoke(Job work, std::chrono::milliseconds limit) {
  return Invoke<bool>(
             [work = std::move(work)] {
               work();
               return true;
             },
             limit)
      .has_value();
}

GtkThread::GtkThread() : closed_(std::make_shared<std::stop_source>()) {}

bool GtkThread::OnGtkThread() {
  return g_main_context_is_owner(g_main_context_default());
}

bool GtkThread::Run(const std::function<void()>& fn) {
  if (closed_->stop_requested()) return false;
  if (OnGtkThread()) {
    fn();
    return true;
  }
  // The caller waits until the job ran or the thread closed, and a closed thread never runs it,
  // so fn may be used by reference.
  auto reply = std::make_shared<Reply<bool>>();
  Post([&fn, reply] {
    fn();
    reply->Set(true);
  });
  return reply->Wait(closed_->get_token()).has_value();
}

// Always queued, even from the GTK thread itself, and never run by whichever thread happens to
// be free to take the context.
void GtkThread::Post(Job fn) {
  if (closed_->stop_requested()) return;
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, dispatch, new Job([closed = closed_, fn = std::move(fn)] {
                          if (!closed->stop_requested()) fn();
                        }),
                        drop);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

void GtkThread::Close() {
  closed_->request_stop();
}

}  // namespace qev::desktop
