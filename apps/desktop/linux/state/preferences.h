#pragma once

// The preferences the Settings mode changes, kept where the program keeps them: starting at
// login in the autostart entry, usage statistics in the opt-out marker.

#include <memory>

#include "apps/desktop/linux/state/analytics.h"
#include "contrib/settings/settings.h"
#include "ports/host.h"

namespace qev::desktop {

class DesktopPreferences final : public contrib::settings::Preferences {
 public:
  // Either may be absent: its preference then reads off and cannot be set.
  DesktopPreferences(std::shared_ptr<ports::LoginItem> login, std::shared_ptr<Analytics> analytics)
      : login_(std::move(login)), analytics_(std::move(analytics)) {}

  bool StartsAtLogin() override { return login_ && login_->Enabled(); }
  Status SetStartsAtLogin(bool on) override;
  bool SendsStatistics() override { return analytics_ && analytics_->Enabled(); }
  Status SetSendsStatistics(bool on) override;

 private:
  std::shared_ptr<ports::LoginItem> login_;
  std::shared_ptr<Analytics> analytics_;
};

}  // namespace qev::desktop
