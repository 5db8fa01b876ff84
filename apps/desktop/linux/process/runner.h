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
  // "open" is the exception: it starts the default handler of its one argument (a link or a
  // path), or with "-b ID" the application of that desktop-file id, through GIO, and returns
  // once that has started; a missing handler is an error. An absolute path is always opened as
  // a file; a relative one from opts.CWD, or from the home folder without one.
  ports::RunReply Run(const kernel::Context& ctx, const std::string& name,
                      const std::vector<std::string>& args, const ports::RunOpts& opts) override;
};

}  // namespace qev::desktop
