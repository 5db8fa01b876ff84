#include "apps/desktop/linux/state/onboarding.h"

#include "contrib/common/store_file.h"

namespace qev::desktop {

namespace {
constexpr const char* completedMarker = "onboarding-completed";
}  // namespace

bool Onboarding::Completed() {
  if (!data_) return true;
  return !contrib::common::Missing(data_->Path(completedMarker));
}

void Onboarding::Complete() {
  if (data_) (void)contrib::common::WriteFileAtomic(data_->Path(completedMarker), "1\n");
}

}  // namespace qev::desktop
