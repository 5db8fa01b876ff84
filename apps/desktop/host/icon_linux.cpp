#include "apps/desktop/host/icon_linux.h"

#include "apps/desktop/host/main_context.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace qev::desktop {

namespace {

using ports::Bytes;

constexpr int defaultSize = 64;

struct ObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using Ref = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct IconInfoFree {
  void operator()(GtkIconInfo* i) const {
    if (i) g_object_unref(i);
  }
};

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
  gchar* buf = nullptr;
  gsize len = 0;
  GError* raw = nullptr;
  gboolean saved = gdk_pixbuf_save_to_buffer(pix, &buf, &len, "png", &raw, nullptr);
  ErrorPtr err(raw);
  Bytes out;
  if (saved && buf)
    out.assign(reinterpret_cast<const std::uint8_t*>(buf),
               reinterpret_cast<const std::uint8_t*>(buf) + len);
  g_free(buf);
  return out;
}

// GTK thread only.
Bytes renderIcon(GIcon* icon, int size) {
  if (!icon) return {};
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen) return {};
  GtkIconTheme* theme = gtk_icon_theme_get_for_screen(screen);
  std::unique_ptr<GtkIconInfo, IconInfoFree> info(
      gtk_icon_theme_lookup_by_gicon(theme, icon, size, GTK_ICON_LOOKUP_FORCE_SIZE));
  if (!info) return {};
  GError* raw = nullptr;
  Ref<GdkPixbuf> pix(gtk_icon_info_load_icon(info.get(), &raw));
  ErrorPtr err(raw);
  if (!pix) return {};
  Ref<GdkPixbuf> square(squared(pix.get(), size));
  if (!square) return {};
  return encodePNG(square.get());
}

// Safe off the GTK thread: GIO's file and application lookups are thread-safe.
Ref<GIcon> iconOfFile(const std::string& path) {
  if (path.ends_with(".desktop")) {
    Ref<GDesktopAppInfo> app(g_desktop_app_info_new_from_filename(path.c_str()));
    if (app) {
      if (GIcon* icon = g_app_info_get_icon(G_APP_INFO(app.get()))) {
        return Ref<GIcon>(G_ICON(g_object_ref(icon)));
      }
    }
  }
  Ref<GFile> file(g_file_new_for_path(path.c_str()));
  GError* raw = nullptr;
  Ref<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_ICON,
                                        G_FILE_QUERY_INFO_NONE, nullptr, &raw));
  ErrorPtr err(raw);
  if (!info) return nullptr;
  GIcon* icon = g_file_info_get_icon(info.get());
  return icon ? Ref<GIcon>(G_ICON(g_object_ref(icon))) : nullptr;
}

Bytes renderOnGtkThread(Ref<GIcon> icon, int size) {
  if (!icon) return {};
  std::shared_ptr<GIcon> shared(icon.release(), ObjectUnref{});
  return OnMainContext<Bytes>([shared, size] { return renderIcon(shared.get(), size); })
      .value_or(Bytes{});
}

}  // namespace

Bytes fileIconPNG(const std::string& path, int size) {
  if (path.empty() || path.find('\0') != std::string::npos) return {};
  if (size <= 0) size = defaultSize;
  return renderOnGtkThread(iconOfFile(path), size);
}

Bytes appIconPNG(const std::string& desktopID, int size) {
  if (desktopID.empty() || desktopID.find('\0') != std::string::npos) return {};
  if (size <= 0) size = defaultSize;
  std::string id = desktopID.ends_with(".desktop") ? desktopID : desktopID + ".desktop";
  Ref<GDesktopAppInfo> app(g_desktop_app_info_new(id.c_str()));
  if (!app) return {};
  GIcon* icon = g_app_info_get_icon(G_APP_INFO(app.get()));
  return renderOnGtkThread(icon ? Ref<GIcon>(G_ICON(g_object_ref(icon))) : nullptr, size);
}

}  // namespace qev::desktop
