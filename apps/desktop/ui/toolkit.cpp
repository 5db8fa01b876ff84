#include "apps/desktop/ui/toolkit.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

namespace qev::desktop {

namespace {

gboolean quit(gpointer) {
  gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

gboolean quitOnce(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

gboolean runStarted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

}  // namespace

Expected<std::unique_ptr<Toolkit>> Toolkit::Open(int& argc, char**& argv) {
  std::unique_ptr<Toolkit> kit(new Toolkit);
  const RenderingProbe rendering = ProbeRendering();
  kit->softwareRendering_ = desktop::SoftwareRendering(rendering);
  if (kit->softwareRendering_) kit->cpuOnly_.emplace(rendering);

  gdk_set_allowed_backends("x11");
  // The application id names the windows (their class, so desktops match them to the
  // installed entry of that name) and the program to GLib; it is set before the display opens.
  g_set_prgname(QEV_APP_ID);
  if (!gtk_init_check(&argc, &argv)) return Fail("gtk: cannot open the display");
  // Initialising sets its own (the name with a capital); ours replaces it before any window.
  gdk_set_program_class(QEV_APP_ID);
  // This thread owns GLib's default context from now on, so work handed to "the GTK thread"
  // (window calls, icon rendering) waits for it instead of running wherever it was asked for.
  g_main_context_acquire(nullptr);
  g_set_application_name("Qev");
  return kit;
}

void Toolkit::Run(std::function<void()> started) {
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, runStarted,
                  new std::function<void()>(std::move(started)),
                  [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_unix_signal_add(SIGINT, quit, nullptr);
  g_unix_signal_add(SIGTERM, quit, nullptr);
  g_unix_signal_add(SIGHUP, quit, nullptr);
  gtk_main();
}

void Toolkit::Quit() {
  g_idle_add(quitOnce, nullptr);
}

}  // namespace qev::desktop
