#pragma once

// The preferences the Settings mode changes, kept where the program keeps them: starting at
// login in the autostart entry, usage statistics in the opt-out marker, the hot-key where its
// keeper keeps it.

#include <functional>
#include <memory>
#include <string>

#include "apps/desktop/linux/state/analytics.h"
#include "contrib/settings/settings.h"
#include "ports/host.h"

namespace qev::desktop {

class DesktopPreferences final : public contrib::settings::Preferences {
 public:
  // Either may be absent: its preference then reads off and cannot be set.
  // What reads and changes the hot-key; without it there is none to change.
  struct HotkeyKeeper {
    std::function<std::string()> text;
    std::function<Status(const std::string&)> change;
  };

  DesktopPreferences(std::shared_ptr<ports::LoginItem> login, std::shared_ptr<Analytics> analytics,
                     HotkeyKeeper hotkey)
      : login_(std::move(login)), analytics_(std::move(analytics)), hotkey_(std::move(hotkey)) {}

  bool StartsAtLogin() override { return login_ && login_->Enabled(); }
  Status SetStartsAtLogin(bool on) override;
  bool SendsStatistics() override { return analytics_ && analytics_->Enabled(); }
  Status SetSendsStatistics(bool on) override;
  std::string Hotkey() override { return hotkey_.text ? hotkey_.text() : std::string(); }
  Status SetHotkey(const std::string& text) override;

 private:
  std::shared_ptr<ports::LoginItem> login_;
  std::shared_ptr<Analytics> analytics_;
  HotkeyKeeper hotkey_;
};

}  // namespace qev::desktop
