#include "apps/desktop/linux/state/preferences.h"

namespace qev::desktop {

Status DesktopPreferences::SetStartsAtLogin(bool on) {
  if (!login_) return Fail("start at login: the autostart folder is unknown");
  return login_->Set(on);
}

Status DesktopPreferences::SetSendsStatistics(bool on) {
  if (!analytics_) return Fail("usage statistics: not available");
  return analytics_->SetEnabled(on);
}

Status DesktopPreferences::SetHotkey(const std::string& text) {
  if (!hotkey_.change) return Fail("there is no hot-key to change here");
  return hotkey_.change(text);
}

}  // namespace qev::desktop
