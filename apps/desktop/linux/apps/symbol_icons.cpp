#include "apps/desktop/linux/apps/symbol_icons.h"

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/text.h"

namespace qev::desktop {

namespace {

struct entry {
  std::string_view name;
  std::vector<std::string_view> icons;
};

// Symbol names as the providers and the page name them. Each list is best first: the symbolic
// icon of Adwaita (or our own, "qev-…") that shows the same thing, near names other themes
// use, and last a name GTK carries itself. The window layouts and the system actions each have
// a first choice of their own: a row must not look like its neighbour.
const std::vector<entry>& symbols() {
  static const std::vector<entry> table = {
      // Window layouts.
      {"arrow.up.left.and.arrow.down.right",
       {"view-fullscreen-symbolic", "window-maximize-symbolic"}},
      {"rectangle.center.inset.filled",
       {"qev-window-center-symbolic", "zoom-fit-best-symbolic", "window-restore-symbolic"}},
      {"rectangle.lefthalf.filled",
       {"sidebar-show-symbolic", "view-dual-symbolic", "pan-start-symbolic"}},
      {"rectangle.righthalf.filled",
       {"sidebar-show-right-symbolic", "view-dual-symbolic", "pan-end-symbolic"}},
      {"rectangle.tophalf.filled",
       {"qev-window-top-half-symbolic", "go-top-symbolic", "pan-up-symbolic"}},
      {"rectangle.bottomhalf.filled",
       {"qev-window-bottom-half-symbolic", "go-bottom-symbolic", "pan-down-symbolic"}},
      {"rectangle.inset.topleft.filled",
       {"qev-window-top-left-symbolic", "view-grid-symbolic", "window-restore-symbolic"}},
      {"rectangle.inset.topright.filled",
       {"qev-window-top-right-symbolic", "view-grid-symbolic", "window-restore-symbolic"}},
      {"rectangle.inset.bottomleft.filled",
       {"qev-window-bottom-left-symbolic", "view-grid-symbolic", "window-restore-symbolic"}},
      {"rectangle.inset.bottomright.filled",
       {"qev-window-bottom-right-symbolic", "view-grid-symbolic", "window-restore-symbolic"}},
      {"rectangle.leftthird.inset.filled",
       {"qev-window-left-third-symbolic", "format-justify-left-symbolic", "format-justify-left"}},
      {"rectangle.centerthird.inset.filled",
       {"qev-window-center-third-symbolic", "format-justify-center-symbolic",
        "format-justify-center"}},
      {"rectangle.rightthird.inset.filled",
       {"qev-window-right-third-symbolic", "format-justify-right-symbolic",
        "format-justify-right"}},
      {"rectangle.righthalf.inset.filled.arrow.right",
       {"video-joined-displays-symbolic", "preferences-desktop-display-symbolic", "go-next"}},
      {"rectangle.lefthalf.inset.filled.arrow.left",
       {"video-single-display-symbolic", "video-display-symbolic", "go-previous"}},

      // System actions.
      {"moon.zzz.fill",
       {"weather-clear-night-symbolic", "night-light-symbolic", "media-playback-pause"}},
      {"lock.fill", {"system-lock-screen-symbolic", "changes-prevent-symbolic"}},
      {"circle.lefthalf.filled",
       {"preferences-desktop-appearance-symbolic", "night-light-symbolic", "gtk-select-color"}},
      {"trash.fill", {"user-trash-full-symbolic"}},
      {"eye.fill", {"view-reveal-symbolic", "changes-allow-symbolic"}},
      {"eject.fill", {"media-eject-symbolic", "media-eject"}},
      {"xmark.app.fill", {"application-exit-symbolic", "window-close-symbolic"}},
      {"arrow.triangle.2.circlepath", {"system-reboot-symbolic", "view-refresh"}},
      {"power", {"system-shutdown-symbolic", "application-exit"}},
      {"rectangle.portrait.and.arrow.right",
       {"system-log-out-symbolic", "application-exit-symbolic", "go-last"}},

      // Applications, processes and files.
      {"app", {"application-x-executable-symbolic", "system-run"}},
      {"app.badge", {"application-x-executable-symbolic", "system-run"}},
      {"doc", {"text-x-generic-symbolic", "text-x-generic"}},
      {"photo", {"image-x-generic-symbolic", "image-missing"}},
      {"text.alignleft", {"format-justify-left-symbolic", "format-justify-left"}},
      {"text.cursor", {"insert-text-symbolic", "format-text-plaintext-symbolic", "gtk-edit"}},
      {"link", {"insert-link-symbolic", "web-browser-symbolic", "go-jump"}},

      // Clipboard and editing.
      {"doc.on.clipboard.fill", {"edit-paste-symbolic", "edit-paste"}},
      {"doc.on.doc", {"edit-copy-symbolic", "edit-copy"}},
      {"arrow.down.doc", {"document-send-symbolic", "edit-paste-symbolic", "edit-paste"}},
      {"arrow.down.circle", {"folder-download-symbolic", "go-down-symbolic", "pan-down-symbolic"}},
      {"pin", {"view-pin-symbolic", "starred-symbolic", "gtk-yes"}},
      {"pin.slash", {"non-starred-symbolic", "edit-clear-symbolic"}},
      {"trash", {"user-trash-symbolic"}},
      {"plus.circle.fill", {"list-add-symbolic"}},
      {"plus", {"list-add-symbolic"}},
      {"pencil", {"document-edit-symbolic", "gtk-edit"}},
      {"xmark.circle", {"window-close-symbolic"}},
      {"exclamationmark.octagon",
       {"process-stop-symbolic", "dialog-error-symbolic", "process-stop"}},
      {"exclamationmark.triangle.fill", {"dialog-warning-symbolic"}},
      {"gearshape.fill",
       {"preferences-system-symbolic", "emblem-system-symbolic", "gtk-preferences"}},

      // Calendars and reminders.
      {"calendar", {"x-office-calendar-symbolic", "appointment-soon-symbolic", "gtk-index"}},
      {"calendar.badge.plus", {"appointment-new-symbolic", "list-add-symbolic"}},
      {"calendar.badge.minus", {"edit-clear-symbolic"}},
      {"calendar.badge.clock", {"alarm-symbolic", "appointment-soon-symbolic", "go-next"}},
      {"calendar.badge.exclamationmark",
       {"appointment-missed-symbolic", "task-past-due-symbolic", "dialog-warning-symbolic"}},
      {"checklist", {"view-list-bullet-symbolic", "checkbox-checked-symbolic", "gtk-index"}},
      {"circle", {"radio-symbolic", "checkbox-symbolic", "media-record"}},
      {"checkmark.circle", {"emblem-ok-symbolic", "object-select-symbolic", "gtk-ok"}},
      {"video.fill", {"camera-video-symbolic", "camera-web-symbolic", "media-playback-start"}},
      {"video.slash.fill",
       {"camera-disabled-symbolic", "camera-hardware-disabled-symbolic", "media-playback-stop"}},

      // People.
      {"person.fill",
       {"avatar-default-symbolic", "system-users-symbolic", "dialog-password-symbolic"}},
      {"person.crop.circle",
       {"x-office-address-book-symbolic", "avatar-default-symbolic", "dialog-password-symbolic"}},
      {"person.text.rectangle",
       {"contact-new-symbolic", "user-info-symbolic", "document-properties"}},
      {"envelope.fill", {"mail-unread-symbolic", "mail-send-symbolic", "document-new"}},
      {"phone.fill", {"call-start-symbolic", "phone-symbolic", "audio-volume-high-symbolic"}},
      {"message.fill", {"chat-message-new-symbolic", "mail-message-new-symbolic", "gtk-edit"}},

      // Network.
      {"wifi",
       {"network-wireless-signal-excellent-symbolic", "network-wireless-symbolic", "network-idle"}},
      {"wifi.slash",
       {"network-wireless-offline-symbolic", "network-wireless-disabled-symbolic",
        "gtk-disconnect"}},
      {"antenna.radiowaves.left.and.right",
       {"network-wireless-symbolic", "preferences-system-network-symbolic", "gtk-connect"}},
  };
  return table;
}

// Applications of another platform and the freedesktop icons of their counterparts.
const std::vector<entry>& bundles() {
  static const std::vector<entry> table = {
      {"com.apple.calculator",
       {"org.gnome.Calculator", "accessories-calculator", "accessories-calculator-symbolic",
        "gtk-index"}},
  };
  return table;
}

std::span<const std::string_view> find(const std::vector<entry>& table, std::string_view name) {
  auto it =
      std::find_if(table.begin(), table.end(), [&](const entry& e) { return e.name == name; });
  if (it == table.end()) return {};
  return it->icons;
}

}  // namespace

std::span<const std::string_view> SymbolIconNames(std::string_view symbol) {
  return find(symbols(), symbol);
}

std::span<const std::string_view> BundleIconNames(std::string_view bundleID) {
  return find(bundles(), kernel::Lower(bundleID));
}

std::span<const std::string_view> MappedSymbols() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const auto& e : symbols()) out.push_back(e.name);
    return out;
  }();
  return names;
}

}  // namespace qev::desktop
