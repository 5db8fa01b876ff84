#include "ports/desktop.h"

namespace qev::ports {

std::string_view Name(AppKind kind) {
  switch (kind) {
    case AppKind::Calendar:
      return "Calendar";
    case AppKind::Tasks:
      return "Tasks";
    case AppKind::Contacts:
      return "Contacts";
  }
  return "Unknown";
}

std::string_view Name(SettingsPanel panel) {
  switch (panel) {
    case SettingsPanel::WiFi:
      return "WiFi";
    case SettingsPanel::PrivacyCalendars:
      return "PrivacyCalendars";
    case SettingsPanel::PrivacyContacts:
      return "PrivacyContacts";
  }
  return "Unknown";
}

}  // namespace qev::ports
