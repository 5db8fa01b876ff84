#pragma once

// The desktop's light or dark appearance, which the panel follows. The settings portal says it
// first, then GNOME's interface settings, then the GTK theme's name; light when none says.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/linux/env.h"
#include "apps/desktop/linux/glib_ptr.h"

typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GSettings GSettings;
typedef struct _GtkSettings GtkSettings;

namespace qev::desktop {

enum class Appearance { Light, Dark };

// "light" or "dark".
std::string_view AppearanceName(Appearance a);

// What each source says; a source that is absent says nothing.
struct AppearanceSources {
  // The settings portal's org.freedesktop.appearance color-scheme: 0 no preference, 1 prefer
  // dark, 2 prefer light. None when no portal answered.
  std::optional<std::uint32_t> portal;
  // org.gnome.desktop.interface color-scheme ("default", "prefer-dark", "prefer-light"); none
  // where that schema or its key is not installed.
  std::optional<std::string> gnome;
  // GTK_THEME, which overrides the theme GtkSettings names, and GtkSettings' gtk-theme-name.
  std::string themeVariable;
  std::string themeName;
};

// The first source with a preference decides; a theme named "…-dark" or "…:dark" counts as a
// preference for dark. Light otherwise.
Appearance DecideAppearance(const AppearanceSources& s);

// Reads the sources and follows their changes: the portal's SettingChanged signal, GSettings'
// changed signal and GtkSettings' notify. GTK thread only; once it is destroyed none of its
// callbacks runs.
class AppearanceWatch {
 public:
  struct Options {
    // Called with each new appearance, on the GTK thread.
    std::function<void(Appearance)> onChange;
    // The bus the portal is asked on; none asks no portal.
    std::optional<std::string> busAddress = SessionBusAddress();
    // How long connecting to the bus and the portal's first answer may take together.
    std::chrono::milliseconds portalLimit{1000};
  };

  explicit AppearanceWatch(Options opts);
  ~AppearanceWatch();
  AppearanceWatch(const AppearanceWatch&) = delete;
  AppearanceWatch& operator=(const AppearanceWatch&) = delete;

  Appearance Current() const { return current_; }
  // Whether the portal's first answer (or its absence) is in.
  bool PortalSettled() const { return portalSettled_; }

 private:
  struct Callbacks;  // the GLib callbacks

  void decide();
  void portalAnswered(std::optional<std::uint32_t> value);

  Options opts_;
  AppearanceSources sources_;
  Appearance current_ = Appearance::Light;
  bool portalSettled_ = false;

  Ref<GCancellable> cancel_;    // cancelled when this ends
  Ref<GDBusConnection> bus_;    // the portal's bus, once connected
  unsigned subscription_ = 0;   // SettingChanged on bus_
  unsigned portalTimer_ = 0;    // ends the wait for the portal's first answer
  Ref<GSettings> gnome_;        // GNOME's interface settings, where installed
  GtkSettings* gtk_ = nullptr;  // GTK's settings for the default screen, not owned
};

}  // namespace qev::desktop
