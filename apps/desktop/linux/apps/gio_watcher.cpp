#include "apps/desktop/linux/apps/gio_watcher.h"

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <mutex>

#include "apps/desktop/linux/glib_ptr.h"
#include "apps/desktop/linux/ui_thread/gtk_thread.h"

namespace qev::desktop {

namespace {

constexpr auto gtkLimit = std::chrono::seconds(2);

// Owned by the GTK thread: created, signalled and cancelled there.
struct watch {
  ports::FsWatcher::Callback cb;
  std::vector<GFileMonitor*> monitors;
  bool stopped = false;
};

using watchRef = std::shared_ptr<watch>;

void onChanged(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent, gpointer data) {
  watch* w = static_cast<watchRef*>(data)->get();
  if (w->stopped || !w->cb) return;
  std::vector<std::string> paths;
  for (GFile* f : {file, other}) {
    if (!f) continue;
    if (GText p{g_file_get_path(f)}) paths.emplace_back(p.get());
  }
  w->cb(paths);
}

void stopHere(watch* w) {
  w->stopped = true;
  for (GFileMonitor* m : w->monitors) {
    g_file_monitor_cancel(m);
    g_object_unref(m);
  }
  w->monitors.clear();
}

}  // namespace

std::function<void()> GioWatcher::Watch(const std::vector<std::string>& paths, Callback cb) {
  auto w = std::make_shared<watch>();
  w->cb = std::move(cb);
  (void)Invoke(
      [w, paths] {
        for (const auto& path : paths) {
          Ref<GFile> file(g_file_new_for_path(path.c_str()));
          GFileMonitor* m =
              g_file_monitor(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
          if (!m) continue;
          // Each monitor keeps the watch alive for as long as it may signal.
          g_signal_connect_data(
              m, "changed", G_CALLBACK(onChanged), new watchRef(w),
              [](gpointer data, GClosure*) { delete static_cast<watchRef*>(data); },
              GConnectFlags(0));
          w->monitors.push_back(m);
        }
      },
      gtkLimit);
  return [w] {
    // A GTK thread that no longer runs leaves the monitors to the end of the process; the
    // callback is never called again either way.
    (void)Invoke([w] { stopHere(w.get()); }, gtkLimit);
  };
}

}  // namespace qev::desktop
