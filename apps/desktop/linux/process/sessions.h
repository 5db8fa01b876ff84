#pragma once

// Programs that run alongside their caller: output streams out in chunks as it is written,
// input goes in while it runs.

#include <memory>

#include "ports/host.h"

namespace qev::desktop {

class Sessions final : public ports::Sessions {
 public:
  // Starts the program in its own process group. Cancelling ctx kills it. Its output queues
  // close once it has ended (or was killed); dropping the session kills it and waits for it.
  Expected<std::shared_ptr<ports::Session>> Start(const kernel::Context& ctx,
                                                  const ports::Spec& spec) override;
};

}  // namespace qev::desktop
