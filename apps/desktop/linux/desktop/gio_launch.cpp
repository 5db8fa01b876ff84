#include "apps/desktop/linux/desktop/gio_launch.h"

#include <gdk/gdk.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <utility>

#include <fmt/format.h>

#include "apps/desktop/linux/glib_ptr.h"
#include "apps/desktop/linux/ui_thread/gtk_thread.h"

namespace qev::desktop {

namespace {

// How long a start waits for the GTK thread.
constexpr auto startLimit = std::chrono::seconds(5);

bool hasNul(const std::string& s) {
  return s.find('\0') != std::string::npos;
}

// Runs work where GIO may be used and waits for its answer.
Status onGioThread(std::function<Status()> work) {
  auto started = Invoke<Status>(std::move(work), startLimit);
  if (!started) return Fail("open: the desktop did not answer");
  return *started;
}

// GTK thread (or wherever the default main context is owned): the display's launch context
// lets the started program take focus; without a display a plain one does.
Status launchHere(GAppInfo* app, const std::string& uri, const std::string& what) {
  GdkDisplay* display = gdk_display_get_default();
  Ref<GAppLaunchContext> context(
      display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display))
              : g_app_launch_context_new());
  GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
  GErrorSlot err;
  if (!g_app_info_launch_uris(app, uri.empty() ? nullptr : &uris, context.get(), err.Out())) {
    return err.Fail(fmt::format("open {}: ", what));
  }
  return Ok();
}

// Starts the default handler of file, handed its URI.
Status openFileHere(GFile* file, const std::string& what) {
  GErrorSlot err;
  Ref<GAppInfo> app(g_file_query_default_handler(file, nullptr, err.Out()));
  if (!app) return err.Fail(fmt::format("open {}: no handler: ", what));
  GText uri(g_file_get_uri(file));
  return launchHere(app.get(), uri.get(), what);
}

Status openLinkHere(const std::string& link) {
  GText scheme(g_uri_parse_scheme(link.c_str()));
  if (!scheme) return Fail(fmt::format("open {}: not a link", link));
  if (std::string(scheme.get()) == "file") {
    Ref<GFile> file(g_file_new_for_uri(link.c_str()));
    return openFileHere(file.get(), link);
  }
  Ref<GAppInfo> app(g_app_info_get_default_for_uri_scheme(scheme.get()));
  if (!app) return Fail(fmt::format("open {}: no handler for {}: links", link, scheme.get()));
  return launchHere(app.get(), link, link);
}

// One argument of a desktop entry's command line: in double quotes, with the characters special
// there escaped and a percent sign doubled, so that it is never read as a field code.
std::string execQuoted(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + '"';
}

}  // namespace

Status GioOpenPath(const std::string& path) {
  if (hasNul(path)) return Fail("open: invalid argument");
  if (!path.starts_with('/')) return Fail(fmt::format("open {}: not an absolute path", path));
  return onGioThread([path] {
    Ref<GFile> file(g_file_new_for_path(path.c_str()));
    return openFileHere(file.get(), path);
  });
}

Status GioOpenLink(const std::string& link) {
  if (hasNul(link)) return Fail("open: invalid argument");
  return onGioThread([link] { return openLinkHere(link); });
}

Status GioLaunchApp(const std::string& id) {
  if (id.empty() || id.find('/') != std::string::npos || hasNul(id)) {
    return Fail(fmt::format("open {}: no such application", id));
  }
  return onGioThread([id] {
    const std::string file = id.ends_with(".desktop") ? id : id + ".desktop";
    Ref<GDesktopAppInfo> app(g_desktop_app_info_new(file.c_str()));
    if (!app) return Status(Fail(fmt::format("open {}: no such application", id)));
    return launchHere(G_APP_INFO(app.get()), "", id);
  });
}

Status GioLaunchCommand(const std::vector<std::string>& argv) {
  if (argv.empty()) return Fail("start: no program");
  // GIO starts programs through a helper of its own, so one that is missing would not fail.
  if (hasNul(argv[0]) || !GText(g_find_program_in_path(argv[0].c_str()))) {
    return Fail(fmt::format("start {}: not found", argv[0]));
  }
  std::string line;
  for (const auto& a : argv) {
    if (hasNul(a)) return Fail(fmt::format("start {}: invalid argument", argv[0]));
    if (!line.empty()) line += ' ';
    line += execQuoted(a);
  }
  return onGioThread([line, program = argv[0]] {
    GErrorSlot err;
    Ref<GAppInfo> app(g_app_info_create_from_commandline(line.c_str(), nullptr,
                                                         G_APP_INFO_CREATE_NONE, err.Out()));
    if (!app) return Status(err.Fail(fmt::format("start {}: ", program)));
    return launchHere(app.get(), "", program);
  });
}

}  // namespace qev::desktop
