#pragma once

// The desktop command runner: runs a program to completion with captured output.

#include <optional>
#include <string>
#include <vector>

#include "ports/host.h"

namespace qev::desktop {

class Runner final : public ports::Runner {
 public:
  std::optional<std::string> Env(const std::string& name) override;
  std::string OS() override;
  // Starts name with args (no shell), captures both streams and waits. Cancelling ctx kills the
  // child's whole process group. The child is always reaped before Run returns.
  ports::RunReply Run(const kernel::Context& ctx, const std::string& name,
                      const std::vector<std::string>& args, const ports::RunOpts& opts) override;
};

}  // namespace qev::desktop
