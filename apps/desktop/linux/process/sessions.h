#pragma once

// Programs that run alongside their caller: output streams out in chunks as it is written,
// input goes in while it runs. Command lines go through the tool table first.

#include <memory>

#include "apps/desktop/host/linux_tools.h"
#include "ports/host.h"

namespace qev::desktop {

class Sessions final : public ports::Sessions {
 public:
  explicit Sessions(ToolEnv tools) : tools_(std::move(tools)) {}
  // Starts the program in its own process group. Cancelling ctx kills it. Its output queues
  // close once it has ended (or was killed); dropping the session kills it and waits for it.
  Expected<std::shared_ptr<ports::Session>> Start(const kernel::Context& ctx,
                                                  const ports::Spec& spec) override;

 private:
  ToolEnv tools_;
};

}  // namespace qev::desktop
