#pragma once

// What the providers ask of the desktop itself: power and session, appearance, the trash and
// removable disks, opening files, links, applications and settings, finding files by name, the
// Wi-Fi radio. Each call says what is wanted, never how one platform does it; the desktop program
// supplies the implementation. Where a desktop cannot do something, the call fails and says so.

#include <string>
#include <string_view>
#include <vector>

#include "kernel/context.h"
#include "kernel/error.h"

namespace qev::ports {

// The kinds of data whose default application can be opened.
enum class AppKind { Calendar, Tasks, Contacts };

// Pages of the system settings.
enum class SettingsPanel { WiFi, PrivacyCalendars, PrivacyContacts };

// Stable names, for messages and recordings.
std::string_view Name(AppKind kind);
std::string_view Name(SettingsPanel panel);

// How this desktop names its own things in the texts of rows, for example "Put the computer to
// sleep now". The defaults are the plain words every desktop can use.
struct Words {
  std::string Computer = "the computer";
  std::string FileManager = "the file manager";
  // The keys that lock the screen, such as "Super+L"; empty where no one chord does.
  std::string LockKeys;
  bool operator==(const Words&) const = default;
};

struct WiFiState {
  bool Powered = false;
  std::string SSID;  // empty when not associated or unreadable
  bool operator==(const WiFiState&) const = default;
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  virtual Status Sleep() = 0;
  virtual Status LockScreen() = 0;
  virtual Status LogOut() = 0;
  virtual Status Restart() = 0;
  virtual Status ShutDown() = 0;

  virtual Status EmptyTrash() = 0;
  // Every removable volume; one that fails does not keep the others mounted.
  virtual Status EjectAll() = 0;
  virtual Status ToggleDarkMode() = 0;
  // Shows hidden files in the file manager when it hides them, and the other way round.
  virtual Status ToggleHiddenFiles() = 0;
  // Asks every other application to quit (or close its windows), as its own controls would.
  virtual Status QuitAllApps() = 0;

  // Each starts what it opens and returns without waiting for it.
  // An absolute path, opened as the file or folder it names whatever it looks like; anything
  // else is refused.
  virtual Status OpenPath(const std::string& path) = 0;
  // A link, opened by its scheme's handler.
  virtual Status OpenLink(const std::string& link) = 0;
  virtual Status OpenDefaultApp(AppKind kind) = 0;
  virtual Status OpenSettings(SettingsPanel panel) = 0;

  // Files and folders below folder whose names contain text in any case, at most limit of them,
  // as absolute paths byte for byte. Returns promptly, with what it found so far or nothing,
  // once ctx ends.
  virtual Expected<std::vector<std::string>> FindFiles(const kernel::Context& ctx,
                                                       const std::string& text,
                                                       const std::string& folder, int limit) = 0;

  // The words for this desktop's own things.
  virtual Words Names() { return {}; }
  // The name of the application OpenDefaultApp(kind) opens, as the user sees it ("Evolution");
  // the kind's plain name ("Calendar", "Tasks", "Contacts") when none is set.
  virtual std::string AppName(AppKind kind) { return std::string(Name(kind)); }

  virtual Expected<WiFiState> WiFi() = 0;
  // Turns the radio off when it is on, on when it is off.
  virtual Status ToggleWiFi() = 0;
};

}  // namespace qev::ports
