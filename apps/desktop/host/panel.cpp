#include "apps/desktop/host/panel.h"

#include "kernel/wire.h"

namespace qev::desktop {

void EventSink::Present(kernel::View v) {
  {
    std::lock_guard lock(mu_);
    last_ = v;
  }
  if (emit_) emit_("launcher:view", kernel::ViewJSON(v));
}

kernel::View EventSink::Last() {
  std::lock_guard lock(mu_);
  return last_;
}

}  // namespace qev::desktop
