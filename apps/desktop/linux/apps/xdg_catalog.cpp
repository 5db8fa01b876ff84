#include "apps/desktop/linux/apps/xdg_catalog.h"

#include "apps/desktop/linux/glib_ptr.h"
#include "apps/desktop/linux/ui_thread/gtk_thread.h"
#include "contrib/common/store_file.h"

#include <dirent.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

namespace qev::desktop {

namespace {

using contrib::apps::Entries;
using contrib::apps::Entry;

constexpr const char* entryGroup = "Desktop Entry";
constexpr std::size_t maxDesktopFileBytes = 1024 * 1024;

struct DirClose {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Whether programs named by TryExec and Exec exist. Desktop files name the same few programs
// over and over, and each lookup walks $PATH, so answers are kept for one warm-up.
class programLookup {
 public:
  bool found(const std::string& program) {
    auto [it, fresh] = known_.try_emplace(program, false);
    if (fresh) it->second = GText(g_find_program_in_path(program.c_str())) != nullptr;
    return it->second;
  }

 private:
  std::unordered_map<std::string, bool> known_;
};

std::optional<std::string> stringKey(GKeyFile* kf, const char* key) {
  GText v(g_key_file_get_string(kf, entryGroup, key, nullptr));
  if (!v) return std::nullopt;
  return std::string(v.get());
}

// A missing or malformed value is false.
bool boolKey(GKeyFile* kf, const char* key) {
  GErrorSlot err;
  const bool v = g_key_file_get_boolean(kf, entryGroup, key, err.Out());
  return err ? false : v;
}

std::optional<std::vector<std::string>> listKey(GKeyFile* kf, const char* key) {
  gsize n = 0;
  Strv v(g_key_file_get_string_list(kf, entryGroup, key, &n, nullptr));
  if (!v) return std::nullopt;
  return std::vector<std::string>(v.get(), v.get() + n);
}

// The first current desktop named in either list decides; with none named, OnlyShowIn (when
// present) excludes.
bool shownIn(const std::optional<std::vector<std::string>>& only,
             const std::optional<std::vector<std::string>>& never,
             const std::vector<std::string>& desktops) {
  auto names = [](const auto& list, const std::string& d) {
    return list && std::find(list->begin(), list->end(), d) != list->end();
  };
  for (const auto& d : desktops) {
    if (names(only, d)) return true;
    if (names(never, d)) return false;
  }
  return !only;
}

std::optional<Entry> readDesktopFile(const std::string& path, const std::string& id,
                                     const std::vector<std::string>& desktops,
                                     programLookup& programs) {
  KeyFile owner(g_key_file_new());
  GKeyFile* kf = owner.get();
  // Read by us, without blocking: a pipe that took a file's place since the walk would stall
  // GLib's reader.
  auto text = contrib::common::ReadRegularFile(path, maxDesktopFileBytes);
  if (!text || !*text) return std::nullopt;
  if (!g_key_file_load_from_data(kf, (*text)->data(), (*text)->size(), G_KEY_FILE_NONE, nullptr)) {
    return std::nullopt;
  }
  GText start(g_key_file_get_start_group(kf));
  if (!start || std::strcmp(start.get(), entryGroup) != 0) return std::nullopt;
  if (stringKey(kf, "Type") != "Application") return std::nullopt;
  if (boolKey(kf, "Hidden") || boolKey(kf, "NoDisplay")) return std::nullopt;
  if (!shownIn(listKey(kf, "OnlyShowIn"), listKey(kf, "NotShowIn"), desktops)) return std::nullopt;
  if (auto tryExec = stringKey(kf, "TryExec"); tryExec && !tryExec->empty()) {
    if (!programs.found(*tryExec)) return std::nullopt;
  }
  // GIO refuses to start an entry whose program is missing, so it is not offered either.
  if (auto exec = stringKey(kf, "Exec"); exec && !exec->empty()) {
    gint argc = 0;
    gchar** argv = nullptr;
    if (!g_shell_parse_argv(exec->c_str(), &argc, &argv, nullptr)) return std::nullopt;
    Strv args(argv);
    if (argc < 1 || !programs.found(args.get()[0])) return std::nullopt;
  }
  GText name(g_key_file_get_locale_string(kf, entryGroup, "Name", nullptr, nullptr));
  if (!name || name.get()[0] == '\0') return std::nullopt;
  std::string description;
  for (const char* key : {"GenericName", "Comment"}) {
    GText text(g_key_file_get_locale_string(kf, entryGroup, key, nullptr, nullptr));
    if (text && text.get()[0] != '\0') {
      description = text.get();
      break;
    }
  }
  return Entry{
      .ID = "app:" + path,
      .Name = name.get(),
      .Path = path,
      .BundleID = id,
      .Description = std::move(description),
      .Icon = {.Kind = kernel::IconBundle, .Ref = id},
  };
}

std::vector<std::string> splitList(const std::string& s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i <= s.size()) {
    std::size_t j = s.find(':', i);
    if (j == std::string::npos) j = s.size();
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

struct child {
  std::string name;
  unsigned char type;
};

std::vector<child> listFolder(const std::string& folder) {
  std::vector<child> out;
  std::unique_ptr<DIR, DirClose> dir(::opendir(folder.c_str()));
  if (!dir) return out;
  while (dirent* e = ::readdir(dir.get())) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    out.push_back(child{e->d_name, e->d_type});
  }
  std::sort(out.begin(), out.end(), [](const child& a, const child& b) { return a.name < b.name; });
  return out;
}

struct desktopFile {
  std::string path;
  std::string id;
};

// Lists the desktop files of the applications folders, earliest folder first, each walked
// depth-first in lexical order, leaving out files whose id an earlier file already has. Stops
// early, with what it has, once ctx is done.
class fileWalk {
 public:
  explicit fileWalk(const kernel::Context& ctx) : ctx_(ctx) {}

  // One applications folder; false once cancelled.
  bool walk(const std::string& root) {
    struct pending {
      std::string path;
      std::string idPrefix;  // the sub-folders' names, each followed by "-"
      std::string name;
      unsigned char type;
    };
    // Linked sub-folders are followed (packaging systems link whole folders in); a folder met
    // twice is walked once, so a link cannot lead round in a circle.
    std::set<std::pair<dev_t, ino_t>> seenFolders;
    auto enter = [&](const std::string& folder, const std::string& idPrefix,
                     std::vector<pending>& stack) {
      struct stat st {};
      if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
      if (!seenFolders.insert({st.st_dev, st.st_ino}).second) return;
      auto children = listFolder(folder);
      for (auto c = children.rbegin(); c != children.rend(); ++c) {
        stack.push_back(pending{folder + "/" + c->name, idPrefix, c->name, c->type});
      }
    };

    std::vector<pending> stack;
    enter(root, "", stack);
    while (!stack.empty()) {
      pending it = std::move(stack.back());
      stack.pop_back();
      if (ctx_.Done()) return false;
      bool folder = it.type == DT_DIR;
      bool file = it.type == DT_REG;
      if (!folder && !file) {
        struct stat st {};
        if (::stat(it.path.c_str(), &st) != 0) continue;
        folder = S_ISDIR(st.st_mode);
        file = S_ISREG(st.st_mode);
      }
      if (folder) {
        enter(it.path, it.idPrefix + it.name + "-", stack);
        continue;
      }
      // Only regular files: a pipe or device named like a desktop file would block the read.
      if (!file || !it.name.ends_with(".desktop")) continue;
      std::string id = it.idPrefix + it.name;
      // The first file claims its id whether or not it is listed: a Hidden file in the user's
      // folder is how a system-wide application is removed from the menus.
      if (!ids_.insert(id).second) continue;
      files_.push_back(desktopFile{std::move(it.path), std::move(id)});
    }
    return true;
  }

  std::vector<desktopFile> take() { return std::move(files_); }

 private:
  const kernel::Context& ctx_;
  std::unordered_set<std::string> ids_;
  std::vector<desktopFile> files_;
};

// Reads the files on a few threads (parsing is most of a warm-up's time) and keeps the listed
// ones in the files' order. Files not yet read when ctx ends are left out.
std::vector<Entry> readAll(const kernel::Context& ctx, const std::vector<desktopFile>& files,
                           const std::vector<std::string>& desktops) {
  std::vector<std::optional<Entry>> parsed(files.size());
  std::atomic<std::size_t> next = 0;
  auto work = [&] {
    programLookup programs;  // one per thread, so lookups need no lock
    for (;;) {
      if (ctx.Done()) return;
      const std::size_t i = next.fetch_add(1);
      if (i >= files.size()) return;
      parsed[i] = readDesktopFile(files[i].path, files[i].id, desktops, programs);
    }
  };
  {
    // Small lists are not worth a thread.
    const std::size_t helpers =
        files.size() < 256 ? 0 : std::clamp(std::thread::hardware_concurrency(), 1u, 4u) - 1;
    std::vector<std::jthread> pool;
    for (std::size_t h = 0; h < helpers; ++h) {
      try {
        pool.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // fewer helpers; this thread reads what they would have
      }
    }
    work();
  }
  std::vector<Entry> out;
  for (auto& e : parsed) {
    if (e) out.push_back(std::move(*e));
  }
  return out;
}

std::string withoutTrailingSlashes(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

Status launchHere(const std::string& path) {
  Ref<GDesktopAppInfo> info(g_desktop_app_info_new_from_filename(path.c_str()));
  if (!info) return Fail(fmt::format("apps: {} is not an application that can be started", path));
  // The display's context tells the new application which display and startup notification
  // to use; without a display (tests) a plain one does.
  GdkDisplay* display = gdk_display_get_default();
  Ref<GAppLaunchContext> context(
      display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display))
              : g_app_launch_context_new());
  GErrorSlot err;
  if (!g_desktop_app_info_launch_uris_as_manager(info.get(), nullptr, context.get(),
                                                 G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                                                 nullptr, err.Out())) {
    return err.Fail(fmt::format("apps: launch {}: ", path));
  }
  return Ok();
}

}  // namespace

std::vector<std::string> ApplicationFolders(const EnvLookup& env) {
  auto value = [&](const char* name) { return env(name).value_or(""); };
  std::vector<std::string> bases;
  if (std::string home = value("XDG_DATA_HOME"); home.starts_with('/')) {
    bases.push_back(home);
  } else if (std::string user = value("HOME"); !user.empty()) {
    bases.push_back(withoutTrailingSlashes(user) + "/.local/share");
  }
  std::string dirs = value("XDG_DATA_DIRS");
  if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
  for (auto& d : splitList(dirs)) {
    if (d.starts_with('/')) bases.push_back(std::move(d));
  }
  std::vector<std::string> out;
  for (const auto& b : bases) {
    std::string folder = withoutTrailingSlashes(b);
    out.push_back(folder == "/" ? "/applications" : folder + "/applications");
  }
  return out;
}

std::optional<Entry> ReadDesktopFile(const std::string& path, const std::string& id,
                                     const std::vector<std::string>& currentDesktops) {
  programLookup programs;
  return readDesktopFile(path, id, currentDesktops, programs);
}

Status XDGCatalog::Warm(const kernel::Context& ctx) {
  fileWalk files(ctx);
  for (const auto& folder : ApplicationFolders(env_)) {
    if (!files.walk(folder)) break;
  }
  const auto desktops = splitList(env_("XDG_CURRENT_DESKTOP").value_or(""));
  entries_.Set(readAll(ctx, files.take(), desktops));
  return Ok();
}

Entries XDGCatalog::Installed() {
  return entries_.Get();
}

Entries XDGCatalog::Running() {
  return std::make_shared<const std::vector<Entry>>();
}

Status XDGCatalog::Launch(const std::string& path) {
  auto result = Invoke<Status>([path] { return launchHere(path); });
  if (!result) return Fail("apps: the desktop did not answer the launch of " + path);
  return *result;
}

Status XDGCatalog::Activate(const std::string& path) {
  return Launch(path);
}

}  // namespace qev::desktop
