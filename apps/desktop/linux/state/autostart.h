#pragma once

// Starting Qev at login: the XDG autostart entry qev.desktop in the user's autostart folder.

#include <optional>
#include <string>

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

// The absolute path of `qev`, the command users run (the desktop program runs from
// qev-desktop beside it), for the entry's Exec line.
std::string ProgramPath();

// The desktop program that `qev` starts: qev-desktop beside ProgramPath().
std::string DesktopProgramPath();

}  // namespace qev::desktop
