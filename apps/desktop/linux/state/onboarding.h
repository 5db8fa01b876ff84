#pragma once

// Whether the user has dismissed the first-run card: the marker onboarding-completed in the
// user-data folder.

#include <memory>

#include "ports/host.h"

namespace qev::desktop {

// What the bridge needs of the onboarding state.
class OnboardingService {
 public:
  virtual ~OnboardingService() = default;
  virtual bool Completed() = 0;
  virtual void Complete() = 0;
};

class Onboarding final : public OnboardingService {
 public:
  // Without a user-data folder onboarding counts as completed: there is nowhere to remember it.
  explicit Onboarding(std::shared_ptr<ports::UserData> data) : data_(std::move(data)) {}

  bool Completed() override;
  // A write error is ignored; the card then shows again at the next start.
  void Complete() override;

 private:
  std::shared_ptr<ports::UserData> data_;
};

}  // namespace qev::desktop
