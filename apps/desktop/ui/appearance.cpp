#include "apps/desktop/ui/appearance.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>

namespace qev::desktop {

namespace {

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* portalInterface = "org.freedesktop.portal.Settings";
constexpr const char* appearanceNamespace = "org.freedesktop.appearance";
constexpr const char* colorSchemeKey = "color-scheme";
constexpr const char* gnomeSchema = "org.gnome.desktop.interface";

bool endsWithNoCase(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  return std::equal(tail.begin(), tail.end(), text.end() - tail.size(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

bool darkTheme(std::string_view name) {
  return endsWithNoCase(name, "-dark") || endsWithNoCase(name, ":dark");
}

// The portal's value, inside as many variants as the portal wraps it in (Read wraps it twice).
std::optional<std::uint32_t> schemeValue(GVariant* value) {
  GVariant* v = value ? g_variant_ref(value) : nullptr;
  while (v && g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  std::optional<std::uint32_t> out;
  if (v && g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) out = g_variant_get_uint32(v);
  if (v) g_variant_unref(v);
  return out;
}

std::string themeNameOf(GtkSettings* settings) {
  if (!settings) return "";
  gchar* name = nullptr;
  g_object_get(settings, "gtk-theme-name", &name, nullptr);
  return TakeText(name);
}

}  // namespace

std::string_view AppearanceName(Appearance a) {
  return a == Appearance::Dark ? "dark" : "light";
}

Appearance DecideAppearance(const AppearanceSources& s) {
  if (s.portal == 1u) return Appearance::Dark;
  if (s.portal == 2u) return Appearance::Light;
  if (s.gnome == "prefer-dark") return Appearance::Dark;
  if (s.gnome == "prefer-light") return Appearance::Light;
  // GTK_THEME replaces the theme the settings name, so only it counts when set.
  const std::string& theme = s.themeVariable.empty() ? s.themeName : s.themeVariable;
  return darkTheme(theme) ? Appearance::Dark : Appearance::Light;
}

struct AppearanceWatch::Callbacks {
  static void connected(GObject*, GAsyncResult* result, gpointer data) {
    GErrorSlot err;
    GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, err.Out());
    if (err.Matches(G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // data is gone or gave up
    auto* self = static_cast<AppearanceWatch*>(data);
    if (!bus) {
      self->portalAnswered(std::nullopt);
      return;
    }
    self->bus_.reset(bus);
    // Subscribed before asking, so that no change falls between the answer and the signal.
    self->subscription_ = g_dbus_connection_signal_subscribe(
        bus, portalName, portalInterface, "SettingChanged", portalPath, appearanceNamespace,
        G_DBUS_SIGNAL_FLAGS_NONE, settingChanged, self, nullptr);
    g_dbus_connection_call(bus, portalName, portalPath, portalInterface, "Read",
                           g_variant_new("(ss)", appearanceNamespace, colorSchemeKey),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
                           static_cast<int>(self->opts_.portalLimit.count()), self->cancel_.get(),
                           read, self);
  }

  static void read(GObject* source, GAsyncResult* result, gpointer data) {
    GErrorSlot err;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, err.Out());
    if (err.Matches(G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    auto* self = static_cast<AppearanceWatch*>(data);
    std::optional<std::uint32_t> value;
    if (reply) {
      GVariant* inner = g_variant_get_child_value(reply, 0);
      value = schemeValue(inner);
      g_variant_unref(inner);
      g_variant_unref(reply);
    }
    // No portal, one without the key or one that failed: the next source decides.
    self->portalAnswered(value);
  }

  static void settingChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar*, GVariant* params, gpointer data) {
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar* ns = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(params, "(&s&sv)", &ns, &key, &value);
    auto* self = static_cast<AppearanceWatch*>(data);
    if (g_strcmp0(ns, appearanceNamespace) == 0 && g_strcmp0(key, colorSchemeKey) == 0) {
      self->portalSettled_ = true;
      self->sources_.portal = schemeValue(value);
      self->decide();
    }
    g_variant_unref(value);
  }

  static gboolean portalLate(gpointer data) {
    auto* self = static_cast<AppearanceWatch*>(data);
    self->portalTimer_ = 0;
    // What is still under way is dropped; a SettingChanged signal may still come.
    g_cancellable_cancel(self->cancel_.get());
    self->portalAnswered(std::nullopt);
    return G_SOURCE_REMOVE;
  }

  static void gnomeChanged(GSettings* settings, const gchar*, gpointer data) {
    auto* self = static_cast<AppearanceWatch*>(data);
    self->sources_.gnome = TakeText(g_settings_get_string(settings, colorSchemeKey));
    self->decide();
  }

  static void themeChanged(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<AppearanceWatch*>(data);
    self->sources_.themeName = themeNameOf(self->gtk_);
    self->decide();
  }
};

AppearanceWatch::AppearanceWatch(Options opts)
    : opts_(std::move(opts)), cancel_(g_cancellable_new()) {
  if (GSettingsSchemaSource* schemas = g_settings_schema_source_get_default()) {
    GSettingsSchema* schema = g_settings_schema_source_lookup(schemas, gnomeSchema, TRUE);
    if (schema && g_settings_schema_has_key(schema, colorSchemeKey)) {
      gnome_.reset(g_settings_new_full(schema, nullptr, nullptr));
      sources_.gnome = TakeText(g_settings_get_string(gnome_.get(), colorSchemeKey));
      g_signal_connect(gnome_.get(), "changed::color-scheme", G_CALLBACK(Callbacks::gnomeChanged),
                       this);
    }
    if (schema) g_settings_schema_unref(schema);
  }
  if (const char* theme = g_getenv("GTK_THEME")) sources_.themeVariable = theme;
  if (GdkScreen* screen = gdk_screen_get_default()) {
    gtk_ = gtk_settings_get_for_screen(screen);
    sources_.themeName = themeNameOf(gtk_);
    g_signal_connect(gtk_, "notify::gtk-theme-name", G_CALLBACK(Callbacks::themeChanged), this);
  }
  current_ = DecideAppearance(sources_);

  if (!opts_.busAddress) {
    portalSettled_ = true;
    return;
  }
  portalTimer_ =
      g_timeout_add(static_cast<guint>(opts_.portalLimit.count()), Callbacks::portalLate, this);
  g_dbus_connection_new_for_address(
      opts_.busAddress->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancel_.get(), Callbacks::connected, this);
}

AppearanceWatch::~AppearanceWatch() {
  g_cancellable_cancel(cancel_.get());
  if (portalTimer_) g_source_remove(portalTimer_);
  if (subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
  // The connection is our own: it closes as bus_ lets go of it.
  if (gnome_) g_signal_handlers_disconnect_by_data(gnome_.get(), this);
  if (gtk_) g_signal_handlers_disconnect_by_data(gtk_, this);
}

void AppearanceWatch::portalAnswered(std::optional<std::uint32_t> value) {
  if (portalSettled_) return;  // a signal or the time limit came first
  portalSettled_ = true;
  if (portalTimer_) {
    g_source_remove(portalTimer_);
    portalTimer_ = 0;
  }
  sources_.portal = value;
  decide();
}

void AppearanceWatch::decide() {
  const Appearance next = DecideAppearance(sources_);
  if (next == current_) return;
  current_ = next;
  if (opts_.onChange) opts_.onChange(next);
}

}  // namespace qev::desktop
