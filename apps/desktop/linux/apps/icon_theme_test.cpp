#include "apps/desktop/linux/apps/icon_theme.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/desktop/linux/apps/icon.h"
#include "apps/desktop/linux/apps/symbol_icons.h"
#include "apps/desktop/linux/glib_ptr.h"
#include "contrib/system/system.h"
#include "contrib/windows/windows.h"
#include "tests/support/desktop/test_display.h"
#include "tests/support/desktop/test_util.h"
#include "tests/support/support.h"

namespace qev::desktop {
namespace {

using ports::Bytes;
using testing::TempDir;

// Installed applications come from $XDG_DATA_HOME/applications, which GIO reads once per
// process: it is pointed at the fixture before any test runs.
class Fixtures : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<TempDir>();
    std::filesystem::create_directories(*dir_ / "data/applications");
    ASSERT_TRUE(savePicture(*dir_ / "wide.png", 48, 24, 0xff0000ff));
    testing::writeFile(*dir_ / "data/applications/qevtest-app.desktop",
                       "[Desktop Entry]\nType=Application\nName=Qev Test\nExec=true\nIcon=" +
                           (*dir_ / "wide.png") + "\n");
    ::setenv("XDG_DATA_HOME", (*dir_ / "data").c_str(), 1);
  }
  void TearDown() override { dir_.reset(); }

  static std::string path(std::string_view name) { return *dir_ / name; }

  // A solid picture in RGBA (0xRRGGBBAA).
  static bool savePicture(const std::string& file, int w, int h, guint32 rgba) {
    Ref<GdkPixbuf> pix(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h));
    gdk_pixbuf_fill(pix.get(), rgba);
    return gdk_pixbuf_save(pix.get(), file.c_str(), "png", nullptr, nullptr);
  }

 private:
  static inline std::unique_ptr<TempDir> dir_;
};

[[maybe_unused]] auto* const fixtures = ::testing::AddGlobalTestEnvironment(new Fixtures);

struct Decoded {
  bool png = false;
  int width = 0, height = 0;
  guint8 centre[4] = {};
  // Of the pixels not wholly transparent: how many, and how many colours they have.
  int shown = 0;
  std::size_t colours = 0;
};

Decoded decode(const Bytes& bytes) {
  Decoded d;
  static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  d.png = bytes.size() > 8 && std::equal(signature, signature + 8, bytes.begin());
  Ref<GdkPixbufLoader> owner(gdk_pixbuf_loader_new_with_type("png", nullptr));
  GdkPixbufLoader* loader = owner.get();
  if (gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    GdkPixbuf* pix = gdk_pixbuf_loader_get_pixbuf(loader);
    d.width = gdk_pixbuf_get_width(pix);
    d.height = gdk_pixbuf_get_height(pix);
    const int channels = gdk_pixbuf_get_n_channels(pix);
    const guint8* px = gdk_pixbuf_read_pixels(pix) +
                       (d.height / 2) * gdk_pixbuf_get_rowstride(pix) + (d.width / 2) * channels;
    std::copy(px, px + std::min(channels, 4), d.centre);
    std::set<guint32> colours;
    for (int y = 0; y < d.height; ++y) {
      const guint8* row = gdk_pixbuf_read_pixels(pix) + y * gdk_pixbuf_get_rowstride(pix);
      for (int x = 0; x < d.width; ++x) {
        const guint8* p = row + x * channels;
        if (channels == 4 && p[3] == 0) continue;
        ++d.shown;
        colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
      }
    }
    d.colours = colours.size();
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  return d;
}

class IconRendering : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { displayed_ = testing::EnsureDisplay(why_); }
  void SetUp() override { ASSERT_TRUE(displayed_) << why_; }

  static inline bool displayed_ = false;
  static inline std::string why_;
};

TEST_F(IconRendering, DesktopFileGivesItsApplicationsIcon) {
  Decoded d = decode(fileIconPNG(Fixtures::path("data/applications/qevtest-app.desktop"), 64));
  EXPECT_TRUE(d.png);
  EXPECT_EQ(d.width, 64);
  EXPECT_EQ(d.height, 64);
  // The fixture's own red picture, fitted into the square.
  EXPECT_EQ(d.centre[0], 255);
  EXPECT_EQ(d.centre[1], 0);
  EXPECT_EQ(d.centre[2], 0);
}

TEST_F(IconRendering, OtherFilesGiveTheirContentTypesIcon) {
  TempDir dir;
  testing::writeFile(dir / "notes.txt", "plain text\n");
  for (const std::string& path : {dir / "notes.txt", dir.path()}) {
    Decoded d = decode(fileIconPNG(path, 0));
    EXPECT_TRUE(d.png) << path;
    EXPECT_EQ(d.width, 64) << path;
    EXPECT_EQ(d.height, 64) << path;
  }
  EXPECT_TRUE(fileIconPNG(dir / "missing.txt", 64).empty());
  EXPECT_TRUE(fileIconPNG("", 64).empty());
  EXPECT_TRUE(fileIconPNG(std::string("/tmp\0x", 6), 64).empty());
}

// Pictures are kept by the icon they draw: applications naming one icon share it, while another
// size or another icon is a picture of its own.
TEST_F(IconRendering, ApplicationsNamingOneIconShareItsPicture) {
  TempDir dir;
  ASSERT_TRUE(Fixtures::savePicture(dir / "red.png", 40, 40, 0xff0000ff));
  ASSERT_TRUE(Fixtures::savePicture(dir / "blue.png", 40, 40, 0x0000ffff));
  auto app = [&](const std::string& name, const std::string& picture) {
    const std::string path = dir / (name + ".desktop");
    testing::writeFile(path, "[Desktop Entry]\nType=Application\nName=" + name +
                                 "\nExec=true\nIcon=" + (dir / picture) + "\n");
    return path;
  };
  const std::string one = app("one", "red.png"), two = app("two", "red.png"),
                    three = app("three", "blue.png");
  struct Case {
    std::string path;
    int size;
    int width;
    guint8 red, blue;
  };
  for (const Case& c : {Case{one, 64, 64, 255, 0}, Case{two, 64, 64, 255, 0},
                        Case{two, 32, 32, 255, 0}, Case{three, 64, 64, 0, 255}}) {
    Decoded d = decode(fileIconPNG(c.path, c.size));
    EXPECT_EQ(d.width, c.width) << c.path << " " << c.size;
    EXPECT_EQ(d.centre[0], c.red) << c.path << " " << c.size;
    EXPECT_EQ(d.centre[2], c.blue) << c.path << " " << c.size;
  }
}

TEST_F(IconRendering, DesktopFileIDsGiveApplicationIcons) {
  for (std::string id : {"qevtest-app", "qevtest-app.desktop"}) {
    Decoded d = decode(appIconPNG(id, 64));
    EXPECT_TRUE(d.png) << id;
    EXPECT_EQ(d.width, 64) << id;
  }
  for (std::string id : {"com.apple.Safari", "qevtest-missing.desktop", "", "../qevtest-app"}) {
    EXPECT_TRUE(appIconPNG(id, 64).empty()) << id;
  }
}

// Pipes where files are expected (a desktop file, an icon it names, an installed application's
// file) are never opened for reading: every call returns at once.
TEST_F(IconRendering, PipesAreNeverRead) {
  TempDir dir;
  const std::string appFifo = Fixtures::path("data/applications/qevtest-fifo.desktop");
  const std::vector<std::string> fifos = {dir / "x.desktop", dir / "pipe.png", appFifo};
  for (const auto& f : fifos) ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0) << f;
  testing::writeFile(
      dir / "pipe-icon.desktop",
      "[Desktop Entry]\nType=Application\nName=P\nExec=true\nIcon=" + (dir / "pipe.png") + "\n");
  auto work = std::async(std::launch::async, [&] {
    fileIconPNG(dir / "x.desktop", 64);  // the pipe's own icon, or none
    return fileIconPNG(dir / "pipe-icon.desktop", 64).empty() &&
           appIconPNG("qevtest-fifo", 64).empty();
  });
  const bool returned = work.wait_for(qev::testing::safetyLimit) == std::future_status::ready;
  if (!returned) {
    // Lets a reader stuck on a pipe go, so the test can end.
    for (const auto& f : fifos) ::close(::open(f.c_str(), O_WRONLY | O_NONBLOCK));
  }
  ASSERT_TRUE(returned);
  EXPECT_TRUE(work.get());
  std::filesystem::remove(appFifo);
}

TEST_F(IconRendering, TheRouteServesRenderedIcons) {
  TempDir dir;
  testing::writeFile(dir / "a.txt", "x");
  Response w;
  ServeIcon(w, Request{.Method = "GET", .Path = "/icon", .Query = "kind=bundle&ref=qevtest-app"});
  EXPECT_EQ(w.Status, 200);
  EXPECT_EQ(decode(w.Body).width, 64);

  Response file;
  IconMiddleware(nullptr)(
      file, Request{.Method = "GET", .Path = "/icon", .Query = "ref=" + (dir / "a.txt")});
  EXPECT_EQ(file.Status, 200);
  EXPECT_TRUE(decode(file.Body).png);
}

// Symbols come from the desktop's theme (Adwaita here) or our own icons, at size × scale
// pixels, in one colour, and the first name of the list that the theme has wins.
TEST_F(IconRendering, SymbolsAreDrawnFromTheThemeInOneColour) {
  using Names = std::vector<std::string_view>;
  const Bytes lock = themedIconPNG(Names{"system-lock-screen-symbolic"}, 16, 2, true);
  Decoded d = decode(lock);
  EXPECT_TRUE(d.png);
  EXPECT_EQ(d.width, 32);
  EXPECT_EQ(d.height, 32);
  EXPECT_GT(d.shown, 32);
  EXPECT_EQ(d.colours, 1u);

  // Along the list: missing names are passed over; none at all is no picture.
  EXPECT_EQ(themedIconPNG(Names{"qev-no-such-icon-symbolic", "system-lock-screen-symbolic",
                                "system-shutdown-symbolic"},
                          16, 2, true),
            lock);
  EXPECT_NE(themedIconPNG(Names{"system-shutdown-symbolic"}, 16, 2, true), lock);
  EXPECT_TRUE(
      themedIconPNG(Names{"qev-no-such-icon-symbolic", "qev-nor-this"}, 16, 1, true).empty());
  EXPECT_TRUE(themedIconPNG(Names{}, 16, 1, true).empty());

  // Our own icons, ahead of the theme's later names.
  const Bytes top = themedIconPNG(SymbolIconNames("rectangle.tophalf.filled"), 16, 1, true);
  const Bytes bottom = themedIconPNG(SymbolIconNames("rectangle.bottomhalf.filled"), 16, 1, true);
  EXPECT_EQ(top, themedIconPNG(Names{"qev-window-top-half-symbolic"}, 16, 1, true));
  EXPECT_EQ(decode(top).width, 16);
  EXPECT_NE(top, bottom);
  EXPECT_NE(top, themedIconPNG(Names{"go-top-symbolic"}, 16, 1, true));

  // Through the route, at the size and scale asked for.
  for (const auto& [query, pixels] : std::vector<std::pair<std::string, int>>{
           {"kind=symbol&ref=power&size=14&scale=3", 42},
           {"kind=5&ref=rectangle.inset.topleft.filled&size=20&scale=2", 40},
           {"kind=1&ref=lock.fill", 64},
           {"kind=bundle&ref=com.apple.calculator&size=28&scale=2", 56},
       }) {
    Response w;
    ServeIcon(w, Request{.Method = "GET", .Path = "/icon", .Query = query});
    EXPECT_EQ(w.Status, 200) << query;
    Decoded got = decode(w.Body);
    EXPECT_EQ(got.width, pixels) << query;
    EXPECT_EQ(got.height, pixels) << query;
    EXPECT_GT(got.shown, 0) << query;
  }
}

TEST_F(IconRendering, FileAndApplicationIconsTakeAScale) {
  EXPECT_EQ(
      decode(fileIconPNG(Fixtures::path("data/applications/qevtest-app.desktop"), 32, 2)).width,
      64);
  EXPECT_EQ(decode(appIconPNG("qevtest-app", 24, 3)).width, 72);
}

// What the table promises of the installed theme: each window layout's and system action's
// first choice is in Adwaita or among our own icons, and every list ends in a name GTK carries
// itself, which a theme with no folders at all still has.
TEST_F(IconRendering, TheTablesNamesAreInTheTheme) {
  // A first render adds our own icons to the theme.
  ASSERT_FALSE(themedIconPNG(SymbolIconNames("lock.fill"), 16, 1, true).empty());
  GtkIconTheme* theme = gtk_icon_theme_get_for_screen(gdk_screen_get_default());
  auto checkFirst = [&](const auto& catalogue) {
    for (const auto& a : catalogue) {
      auto names = SymbolIconNames(a.symbol);
      ASSERT_FALSE(names.empty()) << a.symbol;
      const std::string first(names.front());
      Ref<GtkIconInfo> info(gtk_icon_theme_lookup_icon(theme, first.c_str(), 16, {}));
      ASSERT_TRUE(info) << a.title << ": " << first;
      const std::string file = gtk_icon_info_get_filename(info.get());
      EXPECT_TRUE(file.find("/Adwaita/") != std::string::npos ||
                  file.starts_with(std::string(ownIconsResourcePath) + "/"))
          << a.title << ": " << first << " is " << file;
    }
  };
  checkFirst(contrib::windows::catalogue());
  checkFirst(contrib::system::catalogue({}));

  TempDir empty;
  Ref<GtkIconTheme> bare(gtk_icon_theme_new());
  const gchar* nowhere[] = {empty.path().c_str()};
  gtk_icon_theme_set_search_path(bare.get(), nowhere, 1);
  auto checkLast = [&](std::string_view what, std::span<const std::string_view> names) {
    ASSERT_FALSE(names.empty()) << what;
    const std::string last(names.back());
    Ref<GtkIconInfo> info(
        gtk_icon_theme_lookup_icon(bare.get(), last.c_str(), 16, GTK_ICON_LOOKUP_FORCE_SYMBOLIC));
    EXPECT_TRUE(info) << what << " ends in " << last << ", which GTK does not carry";
  };
  for (std::string_view symbol : MappedSymbols()) checkLast(symbol, SymbolIconNames(symbol));
  checkLast("com.apple.calculator", BundleIconNames("com.apple.calculator"));
  // The check itself tells a name GTK lacks.
  Ref<GtkIconInfo> absent(gtk_icon_theme_lookup_icon(bare.get(), "system-lock-screen-symbolic", 16,
                                                     GTK_ICON_LOOKUP_FORCE_SYMBOLIC));
  EXPECT_FALSE(absent);
}

// The automation server asks from its own threads while the GTK loop runs: the rendering has to
// happen on the loop's thread.
TEST_F(IconRendering, RequestsFromOtherThreadsRunOnTheGtkLoop) {
  TempDir dir;
  testing::writeFile(dir / "b.txt", "x");
  struct State {
    GMainLoop* loop;
    std::string path;
    std::future<Bytes> worker;
  } st{g_main_loop_new(nullptr, FALSE), dir / "b.txt", {}};
  // Started from inside the loop, so the loop's thread owns the context while the worker asks.
  g_idle_add(
      [](gpointer data) {
        auto* st = static_cast<State*>(data);
        st->worker = std::async(std::launch::async, [st] {
          Bytes png = fileIconPNG(st->path, 64);
          g_main_loop_quit(st->loop);
          return png;
        });
        return G_SOURCE_REMOVE;
      },
      &st);
  guint guard = g_timeout_add_seconds(
      static_cast<guint>(qev::testing::safetyLimit.count()),
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      st.loop);
  g_main_loop_run(st.loop);
  ASSERT_TRUE(st.worker.valid());
  ASSERT_EQ(st.worker.wait_for(qev::testing::safetyLimit), std::future_status::ready);
  g_source_remove(guard);
  g_main_loop_unref(st.loop);
  EXPECT_EQ(decode(st.worker.get()).width, 64);
}

}  // namespace
}  // namespace qev::desktop
