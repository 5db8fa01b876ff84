#pragma once

// Starting Qev at login: the XDG autostart entry qev.desktop in the user's autostart folder.

#include <optional>
#include <string>
#include <string_view>

#include "ports/host.h"

namespace qev::desktop {

// The entry's text for the program at exec (an absolute path). Disabled entries say
// Hidden=true, which also hides an entry of the same name installed for every user.
std::string AutostartEntry(const std::string& exec, bool enabled);

// Whether an entry's text starts the program: a valid desktop entry that is not Hidden and
// not switched off with X-GNOME-Autostart-enabled=false.
bool AutostartEnabled(const std::string& text);

class LoginItem final : public ports::LoginItem {
 public:
  // path: the entry file; exec: the program it starts.
  LoginItem(std::string path, std::string exec) : path_(std::move(path)), exec_(std::move(exec)) {}

  bool Enabled() override;
  // Replaces the entry atomically.
  Status Set(bool on) override;

 private:
  std::string path_;
  std::string exec_;
};

// $XDG_CONFIG_HOME/autostart/qev.desktop (else ~/.config/autostart/qev.desktop); none when
// neither folder can be had.
std::optional<std::string> AutostartPath();

// Where the two programs are: `qev`, the command users run, and qev-desktop, the desktop
// program it starts.
struct ProgramPaths {
  std::string front;
  std::string desktop;
  bool operator==(const ProgramPaths&) const = default;
};

// The pair as found from self, the running program's absolute path: side by side when both are
// in its folder (the build tree, an unpacked release), else as installed, the front in the
// binaries' folder and the desktop program in desktopFromFront relative to it (such as
// "../libexec/qev"), which is frontFromDesktop ("../../bin") the other way.
ProgramPaths ProgramsFrom(const std::string& self, std::string_view desktopFromFront,
                          std::string_view frontFromDesktop);

// The absolute path of `qev`, for the autostart entry's Exec line.
std::string ProgramPath();

// The desktop program that `qev` starts.
std::string DesktopProgramPath();

}  // namespace qev::desktop
