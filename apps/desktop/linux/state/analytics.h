#pragma once

// Whether the page may send anonymous usage statistics, the device's random id, and whether
// the first-run event has been reported. All of it lives in marker files of the user-data
// folder.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "apps/desktop/linux/env.h"
#include "ports/host.h"

namespace qev::desktop {

// What the page is told. JSON keys: "enabled", "deviceId" (left out when empty), "os",
// "version", "firstRun".
struct AnalyticsProfile {
  bool Enabled = false;
  std::string DeviceID;
  std::string OS;
  std::string Version;
  bool FirstRun = false;
  bool operator==(const AnalyticsProfile&) const = default;
};

// What the bridge needs of the usage profile.
class AnalyticsService {
 public:
  virtual ~AnalyticsService() = default;
  virtual AnalyticsProfile Profile() = 0;
  virtual bool ConsumeFirstRun() = 0;
};

class Analytics final : public AnalyticsService {
 public:
  // data may be null: then there is no profile. version is the program's, as it reports it;
  // env is read on every Profile.
  Analytics(std::shared_ptr<ports::UserData> data, std::string version, EnvLookup env = ProcessEnv)
      : data_(std::move(data)), version_(std::move(version)), env_(std::move(env)) {}

  // File errors are silent: an unreadable or malformed id is replaced, a failed write leaves
  // the previous state.
  AnalyticsProfile Profile() override;
  // Writes the first-run marker when the profile is enabled and first-run; says whether it did.
  bool ConsumeFirstRun() override;
  // Whether statistics may be sent: the environment's word (QEV_ANALYTICS, QEV_E2E) first,
  // else the user's, which the opt-out marker keeps.
  bool Enabled();
  // Writes or removes the opt-out marker; an error when the environment decides instead.
  Status SetEnabled(bool on);

 private:
  std::optional<bool> forced();
  std::string deviceID();

  std::mutex mu_;  // guards the device-id file, so two profiles never mint two ids
  std::shared_ptr<ports::UserData> data_;
  const std::string version_;
  EnvLookup env_;
};

// A random version-4 UUID in lower case; a fixed all-zero one when the system has no random
// bytes to give.
std::string MintUUID();

}  // namespace qev::desktop
