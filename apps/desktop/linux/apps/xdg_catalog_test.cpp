#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include <gio/gio.h>

#include "apps/desktop/linux/apps/xdg_catalog.h"
#include "apps/desktop/linux/glib_ptr.h"
#include "tests/support/desktop/test_util.h"
#include "tests/support/support.h"

namespace qev::desktop {
namespace {

using contrib::apps::Entry;
using testing::ScopedEnv;
using testing::TempDir;

const std::string fixtures = QEV_APPS_TESTDATA "/xdg";

std::vector<std::string> names(const contrib::apps::Entries& list) {
  std::vector<std::string> out;
  if (list) {
    for (const auto& e : *list) out.push_back(e.Name);
  }
  return out;
}

kernel::Context cancelled() {
  auto [ctx, cancel] = kernel::Context().WithCancel();
  cancel();
  return ctx;
}

EnvLookup envOf(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(XDGCatalog, ApplicationFolders) {
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> want;
  } cases[] = {
      {{{"HOME", "/home/ana"}},
       {"/home/ana/.local/share/applications", "/usr/local/share/applications",
        "/usr/share/applications"}},
      {{{"HOME", "/home/ana/"}, {"XDG_DATA_HOME", ""}, {"XDG_DATA_DIRS", ""}},
       {"/home/ana/.local/share/applications", "/usr/local/share/applications",
        "/usr/share/applications"}},
      {{{"HOME", "/home/ana"}, {"XDG_DATA_HOME", "/data/"}, {"XDG_DATA_DIRS", "/a::/b//:rel:/"}},
       {"/data/applications", "/a/applications", "/b/applications", "/applications"}},
      // a relative XDG_DATA_HOME is ignored, as the rules require
      {{{"HOME", "/home/ana"}, {"XDG_DATA_HOME", "data"}, {"XDG_DATA_DIRS", "/x"}},
       {"/home/ana/.local/share/applications", "/x/applications"}},
      {{{"XDG_DATA_DIRS", "rel"}}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ApplicationFolders(envOf(c.env)), c.want);
  }
}

TEST(XDGCatalog, DesktopFileRules) {
  ScopedEnv lang("LANGUAGE", "C");
  const std::string sys = fixtures + "/system/applications/";
  const std::vector<std::string> none;
  struct Case {
    std::string file;
    std::vector<std::string> desktops;
    std::optional<std::string> name;
  } cases[] = {
      {"plain.desktop", none, "Plain"},
      {"tryexec-present.desktop", none, "TryExec Present"},
      {"nodisplay.desktop", none, std::nullopt},
      {"hidden.desktop", none, std::nullopt},
      {"link.desktop", none, std::nullopt},
      {"directory.desktop", none, std::nullopt},
      {"notype.desktop", none, std::nullopt},
      {"tryexec-missing.desktop", none, std::nullopt},
      {"exec-missing.desktop", none, std::nullopt},
      {"exec-unbalanced.desktop", none, std::nullopt},
      {"malformed.desktop", none, std::nullopt},
      {"other-group-first.desktop", none, std::nullopt},
      {"no-name.desktop", none, std::nullopt},
      {"bad-utf8-name.desktop", none, std::nullopt},
      {"no-such-file.desktop", none, std::nullopt},
      // OnlyShowIn and NotShowIn against the current desktops: the first one named decides
      {"only-kde.desktop", none, std::nullopt},
      {"only-kde.desktop", {"GNOME"}, std::nullopt},
      {"only-kde.desktop", {"GNOME", "KDE"}, "Only KDE"},
      {"not-gnome.desktop", none, "Not GNOME"},
      {"not-gnome.desktop", {"KDE"}, "Not GNOME"},
      {"not-gnome.desktop", {"ubuntu", "GNOME"}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto e = ReadDesktopFile(sys + c.file, "the-id.desktop", c.desktops);
    EXPECT_EQ(e ? std::optional<std::string>(e->Name) : std::nullopt, c.name)
        << c.file << " with " << c.desktops.size() << " desktops";
  }

  auto e = ReadDesktopFile(sys + "plain.desktop", "org.example.Plain.desktop", none);
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, (Entry{.ID = "app:" + sys + "plain.desktop",
                       .Name = "Plain",
                       .Path = sys + "plain.desktop",
                       .BundleID = "org.example.Plain.desktop",
                       .Description = "Example",
                       .Icon = {.Kind = kernel::IconBundle, .Ref = "org.example.Plain.desktop"}}));
}

TEST(XDGCatalog, NamesAreLocalised) {
  const std::string plain = fixtures + "/system/applications/plain.desktop";
  struct Case {
    std::string language;
    std::string want;
  } cases[] = {
      {"C", "Plain"},       {"de", "Schlicht"}, {"de_AT.UTF-8", "Schlicht"},
      {"pt_BR", "Simples"}, {"pt_PT", "Plain"}, {"fr:de", "Schlicht"},
  };
  for (const auto& c : cases) {
    ScopedEnv lang("LANGUAGE", c.language);
    auto e = ReadDesktopFile(plain, "plain.desktop", {});
    ASSERT_TRUE(e) << c.language;
    EXPECT_EQ(e->Name, c.want) << c.language;
  }
}

TEST(XDGCatalog, WarmWalksTheFoldersWithEarlierOnesShadowingLaterOnes) {
  ScopedEnv lang("LANGUAGE", "C");
  XDGCatalog cat(envOf({{"HOME", "/nonexistent-qev-home"},
                        {"XDG_DATA_HOME", fixtures + "/home"},
                        {"XDG_DATA_DIRS", fixtures + "/system:" + fixtures + "/missing"}}));
  EXPECT_TRUE(cat.Installed()->empty());
  ASSERT_TRUE(cat.Warm(kernel::Context()));
  // From the home folder: shadowed.desktop and sub/nested.desktop (id "sub-nested.desktop");
  // its Hidden masked.desktop and unreadable broken-override.desktop still claim their ids.
  EXPECT_EQ(names(cat.Installed()),
            (std::vector<std::string>{"Shadow From Home", "Nested", "Not GNOME", "Plain",
                                      "TryExec Present"}));
  auto list = cat.Installed();
  EXPECT_EQ((*list)[1].BundleID, "sub-nested.desktop");
  EXPECT_EQ((*list)[1].Path, fixtures + "/home/applications/sub/nested.desktop");
  EXPECT_EQ((*list)[1].ID, "app:" + fixtures + "/home/applications/sub/nested.desktop");
  EXPECT_EQ((*list)[3].BundleID, "plain.desktop");
  EXPECT_TRUE(cat.Running()->empty());

  XDGCatalog kde(envOf({{"XDG_DATA_HOME", fixtures + "/home"},
                        {"XDG_DATA_DIRS", fixtures + "/system"},
                        {"XDG_CURRENT_DESKTOP", "KDE"}}));
  ASSERT_TRUE(kde.Warm(kernel::Context()));
  EXPECT_EQ(names(kde.Installed()),
            (std::vector<std::string>{"Shadow From Home", "Nested", "Not GNOME", "Only KDE",
                                      "Plain", "TryExec Present"}));

  // Cancelled before the first file: nothing, and no error.
  ASSERT_TRUE(cat.Warm(cancelled()));
  EXPECT_TRUE(cat.Installed()->empty());
}

TEST(XDGCatalog, WarmFollowsLinksWithoutGoingRound) {
  TempDir dir;
  const std::string apps = dir / "share/applications";
  std::filesystem::create_directories(apps + "/group");
  testing::writeFile(apps + "/group/tool.desktop",
                     "[Desktop Entry]\nType=Application\nName=Tool\nExec=true\n");
  std::filesystem::create_directory_symlink(apps, apps + "/group/loop");
  std::filesystem::create_symlink(fixtures + "/system/applications/plain.desktop",
                                  apps + "/linked.desktop");
  std::filesystem::create_symlink(apps + "/nowhere.desktop", apps + "/dangling.desktop");
  ASSERT_EQ(::mkfifo((apps + "/pipe.desktop").c_str(), 0644), 0);

  ScopedEnv lang("LANGUAGE", "C");
  XDGCatalog cat(envOf({{"XDG_DATA_HOME", dir / "share"}, {"XDG_DATA_DIRS", dir / "none"}}));
  ASSERT_TRUE(cat.Warm(kernel::Context()));
  std::vector<std::string> ids;
  for (const auto& e : *cat.Installed()) ids.push_back(e.BundleID);
  EXPECT_EQ(ids, (std::vector<std::string>{"group-tool.desktop", "linked.desktop"}));
}

TEST(XDGCatalog, DescriptionIsTheGenericNameOrElseTheComment) {
  TempDir dir;
  const std::string apps = dir / "share/applications";
  std::filesystem::create_directories(apps);
  struct Case {
    std::string keys, want;
  } cases[] = {
      {"GenericName=Terminal emulator\nComment=Use the command line\n", "Terminal emulator"},
      {"Comment=Use the command line\n", "Use the command line"},
      {"GenericName=\nComment=Browse the web\n", "Browse the web"},
      {"GenericName=Web Browser\nGenericName[de]=Webbrowser\n", "Webbrowser"},
      {"", ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    testing::writeFile(apps + "/app" + std::to_string(i) + ".desktop",
                       "[Desktop Entry]\nType=Application\nExec=true\nName=App" +
                           std::to_string(i) + "\n" + cases[i].keys);
  }
  ScopedEnv lang("LANGUAGE", "de");
  XDGCatalog cat(envOf({{"XDG_DATA_HOME", dir / "share"}, {"XDG_DATA_DIRS", dir / "none"}}));
  ASSERT_TRUE(cat.Warm(kernel::Context()));
  const auto list = cat.Installed();
  ASSERT_EQ(list->size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ((*list)[i].Description, cases[i].want) << cases[i].keys;
  }
}

TEST(XDGCatalog, ManyFilesAreReadInParallelAndKeepTheirOrder) {
  TempDir dir;
  const std::string apps = dir / "share/applications";
  std::filesystem::create_directories(apps);
  std::vector<std::string> want;
  for (int i = 0; i < 1000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "app%04d", i);
    const bool hidden = i % 7 == 3;
    testing::writeFile(apps + "/" + name + ".desktop",
                       std::string("[Desktop Entry]\nType=Application\nExec=true\nName=") + name +
                           (hidden ? "\nNoDisplay=true\n" : "\n"));
    if (!hidden) want.push_back(name);
  }
  XDGCatalog cat(envOf({{"XDG_DATA_HOME", dir / "share"}, {"XDG_DATA_DIRS", dir / "none"}}));
  ASSERT_TRUE(cat.Warm(kernel::Context()));
  EXPECT_EQ(names(cat.Installed()), want);
}

// A pipe the launched application writes to: reading it waits for the write, with no sleep.
struct marker {
  marker() {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  ~marker() {
    if (fd >= 0) ::close(fd);
  }
  std::string read() {
    pollfd p{fd, POLLIN, 0};
    const int limit = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(qev::testing::safetyLimit).count());
    if (::poll(&p, 1, limit) != 1) return "";
    char buf[64];
    ssize_t n = ::read(fd, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
  }
  TempDir dir;
  std::string path = dir / "marker";
  int fd = -1;
};

TEST(XDGCatalog, LaunchStartsTheApplicationThroughGio) {
  // No session bus to look for: GIO would otherwise try to start one for its launch notice.
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent-qev-bus");
  marker m;
  TempDir dir;
  const std::string app = dir / "marker.desktop";
  testing::writeFile(app,
                     "[Desktop Entry]\nType=Application\nName=Marker\nExec=sh -c \"printf "
                     "launched > '" +
                         m.path + "'\"\n");
  XDGCatalog cat(envOf({}));
  ASSERT_TRUE(cat.Launch(app));
  EXPECT_EQ(m.read(), "launched");

  struct Case {
    std::string file;
    std::string why;
  } failures[] = {
      {dir / "missing.desktop", "no such file"},
      {fixtures + "/system/applications/malformed.desktop", "malformed"},
      {fixtures + "/system/applications/exec-missing.desktop", "program missing"},
      {fixtures + "/system/applications/link.desktop", "not an application"},
  };
  for (const auto& f : failures) {
    auto st = cat.Activate(f.file);
    ASSERT_FALSE(st) << f.why;
    EXPECT_NE(st.error().message.find(f.file), std::string::npos) << st.error().message;
  }
}

TEST(XDGCatalog, LaunchRunsOnTheThreadThatOwnsTheMainContext) {
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent-qev-bus");
  // Another thread runs the default main context, as the GTK thread does in the program, so
  // the launch cannot run on the caller's thread.
  struct started {
    std::mutex mu;
    std::condition_variable cv;
    bool running = false;
  } st;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  MainLoopRef unref(loop);
  std::jthread owner([&] {
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* s = static_cast<started*>(data);
          std::lock_guard lock(s->mu);
          s->running = true;
          s->cv.notify_all();
          return G_SOURCE_REMOVE;
        },
        &st);
    g_main_loop_run(loop);
  });
  // Ends the loop before the thread is joined, whichever way the test ends.
  struct quitter {
    GMainLoop* loop;
    ~quitter() { g_main_loop_quit(loop); }
  } quit{loop};
  {
    std::unique_lock lock(st.mu);
    ASSERT_TRUE(st.cv.wait_for(lock, qev::testing::safetyLimit, [&] { return st.running; }));
  }

  marker m;
  TempDir dir;
  const std::string app = dir / "marker.desktop";
  testing::writeFile(app,
                     "[Desktop Entry]\nType=Application\nName=Marker\nExec=sh -c \"printf "
                     "owner > '" +
                         m.path + "'\"\n");
  EXPECT_TRUE(XDGCatalog(envOf({})).Launch(app));
  EXPECT_EQ(m.read(), "owner");
}

}  // namespace
}  // namespace qev::desktop
