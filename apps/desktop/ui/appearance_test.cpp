#include "apps/desktop/ui/appearance.h"

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace qev::desktop {
namespace {

using namespace std::chrono_literals;

TEST(DecideAppearance, FirstSourceWithAPreferenceDecides) {
  const auto L = Appearance::Light;
  const auto D = Appearance::Dark;
  struct Case {
    const char* what;
    AppearanceSources sources;
    Appearance want;
  };
  const std::vector<Case> cases = {
      {"nothing says", {}, L},
      {"portal prefers dark", {.portal = 1u}, D},
      {"portal prefers light over GNOME and theme",
       {.portal = 2u, .gnome = "prefer-dark", .themeName = "Adwaita-dark"},
       L},
      {"portal prefers dark over GNOME", {.portal = 1u, .gnome = "prefer-light"}, D},
      {"portal without preference: GNOME decides", {.portal = 0u, .gnome = "prefer-dark"}, D},
      {"unknown portal value: GNOME decides", {.portal = 7u, .gnome = "prefer-dark"}, D},
      {"GNOME prefers light over a dark theme",
       {.gnome = "prefer-light", .themeVariable = "Adwaita:dark"},
       L},
      {"GNOME default: the theme decides", {.gnome = "default", .themeName = "Yaru-dark"}, D},
      {"theme variable with a dark variant", {.themeVariable = "Adwaita:dark"}, D},
      {"theme variable overrides the settings' theme",
       {.themeVariable = "Adwaita", .themeName = "Adwaita-dark"},
       L},
      {"settings' dark theme, any case", {.themeName = "Arc-Dark"}, D},
      {"dark only inside the name", {.themeName = "Darkish-light"}, L},
      {"all without preference", {.portal = 0u, .gnome = "default", .themeName = "Adwaita"}, L},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecideAppearance(c.sources), c.want) << c.what;
  }
}

// Runs the default context until done says so or two seconds have passed.
bool spinUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + 2s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

// GNOME's settings, in memory for this process, where the schema is installed.
class GnomeSettings {
 public:
  GnomeSettings() {
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    g_unsetenv("GTK_THEME");
    GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        schemas ? g_settings_schema_source_lookup(schemas, "org.gnome.desktop.interface", TRUE)
                : nullptr;
    if (schema && g_settings_schema_has_key(schema, "color-scheme")) {
      settings_.reset(g_settings_new_full(schema, nullptr, nullptr));
    }
    if (schema) g_settings_schema_unref(schema);
  }
  bool Installed() const { return settings_ != nullptr; }
  void Set(const char* scheme) { g_settings_set_string(settings_.get(), "color-scheme", scheme); }

 private:
  Ref<GSettings> settings_;
};

TEST(AppearanceWatch, FollowsGnomeSettings) {
  GnomeSettings gnome;
  if (!gnome.Installed()) GTEST_SKIP() << "org.gnome.desktop.interface color-scheme not installed";
  gnome.Set("prefer-dark");

  std::vector<Appearance> seen;
  AppearanceWatch watch(
      {.onChange = [&](Appearance a) { seen.push_back(a); }, .busAddress = std::nullopt});
  EXPECT_TRUE(watch.PortalSettled());
  EXPECT_EQ(watch.Current(), Appearance::Dark);

  gnome.Set("prefer-light");
  ASSERT_TRUE(spinUntil([&] { return !seen.empty(); }));
  EXPECT_EQ(watch.Current(), Appearance::Light);
  gnome.Set("default");  // no change of appearance, so no call
  gnome.Set("prefer-dark");
  ASSERT_TRUE(spinUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen, (std::vector{Appearance::Light, Appearance::Dark}));
  gnome.Set("default");
}

// A settings portal of our own on a private bus: it answers Read with its value and signals
// each change.
class FakePortal {
 public:
  explicit FakePortal(std::uint32_t value) : value_(value) {
    dbus_.reset(g_test_dbus_new(G_TEST_DBUS_NONE));
    g_test_dbus_up(dbus_.get());
    address_ = g_test_dbus_get_bus_address(dbus_.get());
    conn_.reset(g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
  }
  ~FakePortal() {
    if (object_) g_dbus_connection_unregister_object(conn_.get(), object_);
    if (owner_) g_bus_unown_name(owner_);
    g_dbus_connection_close_sync(conn_.get(), nullptr, nullptr);
    conn_.reset();
    g_test_dbus_down(dbus_.get());
  }

  std::string Address() const { return address_; }
  bool Connected() const { return conn_ != nullptr; }

  // Takes the portal's name and serves its Settings object.
  bool Start() {
    static const char* xml =
        "<node><interface name='org.freedesktop.portal.Settings'>"
        "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='v' direction='out'/></method>"
        "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
        "</interface></node>";
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {call, nullptr, nullptr, {}};
    object_ =
        g_dbus_connection_register_object(conn_.get(), "/org/freedesktop/portal/desktop",
                                          node->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    owner_ =
        g_bus_own_name_on_connection(conn_.get(), "org.freedesktop.portal.Desktop",
                                     G_BUS_NAME_OWNER_FLAGS_NONE, onName, nullptr, this, nullptr);
    return spinUntil([&] { return named_; });
  }

  void Change(std::uint32_t value) {
    value_ = value;
    g_dbus_connection_emit_signal(conn_.get(), nullptr, "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.Settings", "SettingChanged",
                                  g_variant_new("(ssv)", "org.freedesktop.appearance",
                                                "color-scheme", g_variant_new_uint32(value)),
                                  nullptr);
    g_dbus_connection_flush_sync(conn_.get(), nullptr, nullptr);
  }

 private:
  static void onName(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<FakePortal*>(data)->named_ = true;
  }

  // As the portal does, Read wraps the value in a second variant.
  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                   GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakePortal*>(data);
    const gchar* ns = nullptr;
    const gchar* key = nullptr;
    g_variant_get(params, "(&s&s)", &ns, &key);
    if (g_strcmp0(ns, "org.freedesktop.appearance") != 0 || g_strcmp0(key, "color-scheme") != 0) {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.portal.Error.NotFound", "no such setting");
      return;
    }
    g_dbus_method_invocation_return_value(
        invocation,
        g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(self->value_))));
  }

  std::uint32_t value_;
  Ref<GTestDBus> dbus_;
  std::string address_;
  Ref<GDBusConnection> conn_;
  unsigned object_ = 0;
  unsigned owner_ = 0;
  bool named_ = false;
};

TEST(AppearanceWatch, PortalComesFirstAndIsFollowed) {
  GnomeSettings gnome;
  if (gnome.Installed()) gnome.Set("prefer-light");
  FakePortal portal(1);
  ASSERT_TRUE(portal.Connected());
  ASSERT_TRUE(portal.Start());

  std::vector<Appearance> seen;
  AppearanceWatch watch(
      {.onChange = [&](Appearance a) { seen.push_back(a); }, .busAddress = portal.Address()});
  EXPECT_EQ(watch.Current(), Appearance::Light);  // until the portal answers, GNOME decides
  ASSERT_TRUE(spinUntil([&] { return watch.PortalSettled(); }));
  EXPECT_EQ(watch.Current(), Appearance::Dark);

  portal.Change(2);
  ASSERT_TRUE(spinUntil([&] { return seen.size() == 2; }));
  portal.Change(1);
  ASSERT_TRUE(spinUntil([&] { return seen.size() == 3; }));
  EXPECT_EQ(seen, (std::vector{Appearance::Dark, Appearance::Light, Appearance::Dark}));
  if (gnome.Installed()) gnome.Set("default");
}

// A bus without a portal, or no bus where one was named: the next source decides, promptly.
TEST(AppearanceWatch, WithoutAPortalTheNextSourceDecides) {
  GnomeSettings gnome;
  if (!gnome.Installed()) GTEST_SKIP() << "org.gnome.desktop.interface color-scheme not installed";
  gnome.Set("prefer-dark");
  FakePortal empty(1);  // a bus, and nobody on it answers for the portal
  ASSERT_TRUE(empty.Connected());
  for (const std::string& address : {empty.Address(), std::string("unix:path=/nonexistent/bus")}) {
    AppearanceWatch watch({.busAddress = address});
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(spinUntil([&] { return watch.PortalSettled(); })) << address;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << address;
    EXPECT_EQ(watch.Current(), Appearance::Dark) << address;
  }
  gnome.Set("default");
}

}  // namespace
}  // namespace qev::desktop
