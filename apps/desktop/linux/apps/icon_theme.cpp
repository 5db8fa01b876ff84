#include "apps/desktop/linux/apps/icon_theme.h"

#include "apps/desktop/linux/apps/icon.h"
#include "apps/desktop/linux/apps/symbol_icons.h"
#include "apps/desktop/linux/apps/xdg_catalog.h"
#include "apps/desktop/linux/glib_ptr.h"
#include "apps/desktop/linux/ui_thread/gtk_thread.h"
#include "contrib/common/store_file.h"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Our own icons, compiled in (icons/).
extern "C" void qev_icons_register_resource(void);

namespace qev::desktop {

namespace {

using ports::Bytes;

constexpr int defaultSize = 64;
// Symbolic icons come out in this grey: the page draws them as masks, so only their shape
// counts there, and a grey shows on light and dark alike where one is drawn as it is.
constexpr guint8 symbolicGrey = 0x8e;
// Files are read whole into memory by us, never by GTK or GIO, and only when regular files of
// at most these sizes: a pipe or device at the name must not block the reader.
constexpr std::size_t maxDesktopFileBytes = 1024 * 1024;
constexpr std::size_t maxIconFileBytes = 8 * 1024 * 1024;
// As much of a file as content-type guessing looks at.
constexpr std::size_t sniffBytes = 4096;
// Pictures drawn, kept by the icon they draw (below).
constexpr std::size_t drawnEntries = 256;
constexpr std::size_t drawnBytes = 8 * 1024 * 1024;

// Work handed to the GTK thread; shared so a waiter that gave up leaves nothing dangling.
// Fits the picture into size × size, centred on a transparent square.
GdkPixbuf* squared(GdkPixbuf* pix, int size) {
  const int w = gdk_pixbuf_get_width(pix), h = gdk_pixbuf_get_height(pix);
  if (w == size && h == size) return GDK_PIXBUF(g_object_ref(pix));
  GdkPixbuf* out = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
  if (!out) return nullptr;
  gdk_pixbuf_fill(out, 0);
  const double scale = std::min(static_cast<double>(size) / w, static_cast<double>(size) / h);
  const int sw = std::max(1, static_cast<int>(w * scale)),
            sh = std::max(1, static_cast<int>(h * scale));
  const int x = (size - sw) / 2, y = (size - sh) / 2;
  gdk_pixbuf_composite(pix, out, x, y, sw, sh, x, y, scale, scale, GDK_INTERP_BILINEAR, 255);
  return out;
}

Bytes encodePNG(GdkPixbuf* pix) {
  gchar* raw = nullptr;
  gsize len = 0;
  GErrorSlot err;
  // The least compression: the picture only crosses to the page in memory, and the default
  // level takes twice as long for a third fewer bytes.
  gboolean saved =
      gdk_pixbuf_save_to_buffer(pix, &raw, &len, "png", err.Out(), "compression", "1", nullptr);
  GText buf(raw);
  Bytes out;
  if (saved && buf)
    out.assign(reinterpret_cast<const std::uint8_t*>(buf.get()),
               reinterpret_cast<const std::uint8_t*>(buf.get()) + len);
  return out;
}

// The picture of an icon file, read by us: GTK would open whatever sits at the name.
Ref<GdkPixbuf> loadIconFile(const char* file, int size) {
  auto data = contrib::common::ReadRegularFile(file, maxIconFileBytes);
  if (!data || !*data || (*data)->empty()) return nullptr;
  BytesRef bytes(g_bytes_new((*data)->data(), (*data)->size()));
  Ref<GInputStream> in(g_memory_input_stream_new_from_bytes(bytes.get()));
  GErrorSlot err;
  return Ref<GdkPixbuf>(
      gdk_pixbuf_new_from_stream_at_scale(in.get(), size, size, TRUE, nullptr, err.Out()));
}

// The screen's icon theme, with our own icons added the first time. GTK thread only.
GtkIconTheme* iconTheme() {
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen) return nullptr;
  GtkIconTheme* theme = gtk_icon_theme_get_for_screen(screen);
  static constexpr char withOwnIcons[] = "qev-own-icons";
  if (!g_object_get_data(G_OBJECT(theme), withOwnIcons)) {
    static std::once_flag registered;
    std::call_once(registered, [] { qev_icons_register_resource(); });
    gtk_icon_theme_add_resource_path(theme, std::string(ownIconsResourcePath).c_str());
    g_object_set_data(G_OBJECT(theme), withOwnIcons, GINT_TO_POINTER(1));
  }
  return theme;
}

// The picture of a looked-up icon at pixels × pixels: files on disk read by us, icons compiled
// into GTK or into the program loaded by GTK. GTK thread only.
Ref<GdkPixbuf> loadInfo(GtkIconInfo* info, int pixels) {
  const char* file = gtk_icon_info_get_filename(info);
  if (file &&
      !g_resources_get_info(file, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr)) {
    return loadIconFile(file, pixels);
  }
  GErrorSlot err;
  return Ref<GdkPixbuf>(gtk_icon_info_load_icon(info, err.Out()));
}

// The same shape in one colour.
Ref<GdkPixbuf> oneColour(GdkPixbuf* pix) {
  Ref<GdkPixbuf> out(gdk_pixbuf_add_alpha(pix, FALSE, 0, 0, 0));
  if (!out) return nullptr;
  const int w = gdk_pixbuf_get_width(out.get()), h = gdk_pixbuf_get_height(out.get());
  const int stride = gdk_pixbuf_get_rowstride(out.get());
  guint8* px = gdk_pixbuf_get_pixels(out.get());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      guint8* p = px + y * stride + x * 4;
      p[0] = p[1] = p[2] = symbolicGrey;
    }
  }
  return out;
}

Bytes encodeSquare(GdkPixbuf* pix, int pixels) {
  Ref<GdkPixbuf> square(squared(pix, pixels));
  if (!square) return {};
  return encodePNG(square.get());
}

// GTK thread only.
Bytes renderIcon(GIcon* icon, int size, int scale) {
  if (!icon) return {};
  GtkIconTheme* theme = iconTheme();
  if (!theme) return {};
  Ref<GtkIconInfo> info(gtk_icon_theme_lookup_by_gicon_for_scale(theme, icon, size, scale,
                                                                 GTK_ICON_LOOKUP_FORCE_SIZE));
  if (!info) return {};
  Ref<GdkPixbuf> pix = loadInfo(info.get(), size * scale);
  if (!pix) return {};
  return encodeSquare(pix.get(), size * scale);
}

// The first name in order the theme has, rather than GTK's own order, which asks every theme
// for any of the names before the next theme: our own icons are in the last of them. GTK
// thread only.
Bytes renderThemed(const std::vector<std::string>& names, int size, int scale, bool symbolic) {
  GtkIconTheme* theme = iconTheme();
  if (!theme) return {};
  const auto flags = static_cast<GtkIconLookupFlags>(
      GTK_ICON_LOOKUP_FORCE_SIZE | (symbolic ? GTK_ICON_LOOKUP_FORCE_SYMBOLIC : 0));
  for (const auto& name : names) {
    Ref<GtkIconInfo> info(
        gtk_icon_theme_lookup_icon_for_scale(theme, name.c_str(), size, scale, flags));
    if (!info) continue;
    Ref<GdkPixbuf> pix = loadInfo(info.get(), size * scale);
    if (!pix) continue;
    if (symbolic || gtk_icon_info_is_symbolic(info.get())) pix = oneColour(pix.get());
    if (!pix) continue;
    return encodeSquare(pix.get(), size * scale);
  }
  return {};
}

Ref<GDesktopAppInfo> appOfFile(const std::string& path) {
  auto data = contrib::common::ReadRegularFile(path, maxDesktopFileBytes);
  if (!data || !*data) return nullptr;
  KeyFile kf(g_key_file_new());
  if (!g_key_file_load_from_data(kf.get(), (*data)->data(), (*data)->size(), G_KEY_FILE_NONE,
                                 nullptr)) {
    return nullptr;
  }
  return Ref<GDesktopAppInfo>(g_desktop_app_info_new_from_keyfile(kf.get()));
}

// The first regular file that a desktop-file id names in the applications folders, found here
// rather than by GIO, which would read whatever it finds: a "-" in the id may stand for a
// sub-folder ("kde-org.App.desktop" may be kde/org.App.desktop).
std::optional<std::string> desktopFileOfID(const std::string& id) {
  if (id.find('/') != std::string::npos || id.starts_with('.')) return std::nullopt;
  std::vector<std::string> names{id};
  const auto dashes = static_cast<unsigned>(std::count(id.begin(), id.end(), '-'));
  if (dashes > 0 && dashes <= 6) {
    for (unsigned mask = 1; mask < (1u << dashes); ++mask) {
      std::string name = id;
      unsigned bit = 0;
      for (char& c : name) {
        if (c == '-' && (mask & (1u << bit++))) c = '/';
      }
      names.push_back(std::move(name));
    }
  }
  for (const auto& folder : ApplicationFolders(ProcessEnv)) {
    for (const auto& name : names) {
      struct stat st {};
      const std::string path = folder + "/" + name;
      if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
    }
  }
  return std::nullopt;
}

// A content type's icon, guessed from the name and the first bytes as GIO does, with the file
// opened without blocking and only when it is a regular file.
Ref<GIcon> contentTypeIcon(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return nullptr;
  const char* special = S_ISDIR(st.st_mode)    ? "inode/directory"
                        : S_ISFIFO(st.st_mode) ? "inode/fifo"
                        : S_ISCHR(st.st_mode)  ? "inode/chardevice"
                        : S_ISBLK(st.st_mode)  ? "inode/blockdevice"
                        : S_ISSOCK(st.st_mode) ? "inode/socket"
                        : S_ISREG(st.st_mode)  ? nullptr
                                               : "application/octet-stream";
  std::string head;
  if (!special) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
      head.resize(sniffBytes);
      ssize_t n = 0;
      do {
        n = ::read(fd, head.data(), head.size());
      } while (n < 0 && errno == EINTR);
      head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    } else {
      special = "application/octet-stream";  // something else took the file's place meanwhile
    }
    ::close(fd);
  }
  GText type(special
                 ? g_content_type_from_mime_type(special)
                 : g_content_type_guess(path.c_str(), reinterpret_cast<const guchar*>(head.data()),
                                        head.size(), nullptr));
  if (!type) return nullptr;
  return Ref<GIcon>(g_content_type_get_icon(type.get()));
}

Ref<GIcon> iconOfFile(const std::string& path) {
  if (path.ends_with(".desktop")) {
    if (Ref<GDesktopAppInfo> app = appOfFile(path)) {
      if (GIcon* icon = g_app_info_get_icon(G_APP_INFO(app.get()))) {
        return Ref<GIcon>(G_ICON(g_object_ref(icon)));
      }
    }
  }
  return contentTypeIcon(path);
}

// Many rows draw the same picture: applications naming one themed icon, files of one type.
// Pictures are kept by the icon's own description and size, so each is drawn once.
PictureCache& drawn() {
  // Never destroyed: request threads may still use it while the process exits.
  static auto* cache = new PictureCache(drawnEntries, drawnBytes);
  return *cache;
}

Bytes renderOnGtkThread(Ref<GIcon> icon, int size, int scale) {
  if (!icon) return {};
  std::string key;
  if (GText described{g_icon_to_string(icon.get())}) {
    key = described.get();
    key += '\0';
    key += std::to_string(size) + "@" + std::to_string(scale);
    if (auto hit = drawn().Get(key)) return std::move(*hit);
  }
  std::shared_ptr<GIcon> shared(icon.release(), ObjectUnref{});
  Bytes bytes = Invoke<Bytes>([shared, size, scale] {
                  return renderIcon(shared.get(), size, scale);
                }).value_or(Bytes{});
  if (!key.empty() && !bytes.empty()) drawn().Put(std::move(key), bytes);
  return bytes;
}

}  // namespace

Bytes fileIconPNG(const std::string& path, int size, int scale) {
  if (path.empty() || path.find('\0') != std::string::npos) return {};
  if (size <= 0) size = defaultSize;
  scale = std::max(scale, 1);
  return renderOnGtkThread(iconOfFile(path), size, scale);
}

Bytes appIconPNG(const std::string& desktopID, int size, int scale) {
  if (desktopID.empty() || desktopID.find('\0') != std::string::npos) return {};
  if (size <= 0) size = defaultSize;
  scale = std::max(scale, 1);
  std::string id = desktopID.ends_with(".desktop") ? desktopID : desktopID + ".desktop";
  auto path = desktopFileOfID(id);
  if (!path) return {};
  Ref<GDesktopAppInfo> app = appOfFile(*path);
  if (!app) return {};
  GIcon* icon = g_app_info_get_icon(G_APP_INFO(app.get()));
  return renderOnGtkThread(icon ? Ref<GIcon>(G_ICON(g_object_ref(icon))) : nullptr, size, scale);
}

Bytes themedIconPNG(std::span<const std::string_view> names, int size, int scale, bool symbolic) {
  std::vector<std::string> owned;
  for (std::string_view n : names) {
    if (!n.empty() && n.find('\0') == std::string_view::npos) owned.emplace_back(n);
  }
  if (owned.empty()) return {};
  if (size <= 0) size = defaultSize;
  scale = std::max(scale, 1);
  return Invoke<Bytes>([owned = std::move(owned), size, scale, symbolic] {
           return renderThemed(owned, size, scale, symbolic);
         })
      .value_or(Bytes{});
}

}  // namespace qev::desktop
