#pragma once

// The Linux counterparts of the macOS command lines the providers run. The providers keep their
// own command lines; this one table says what does the same here. A line it does not know runs
// as it is. Every counterpart is an argument vector, never a shell line.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel/error.h"
#include "ports/host.h"

namespace qev::desktop {

// What the table asks of the machine; tests give fixed answers.
struct ToolEnv {
  // An environment variable of this program.
  std::function<std::optional<std::string>(const std::string&)> env;
  // Whether a program is found on PATH.
  std::function<bool(const std::string&)> has;
  // The desktop-file id (without ".desktop") of the default application for a content type;
  // empty when there is none.
  std::function<std::string(const std::string&)> defaultApp;
  // Asks every other application's windows to close.
  std::function<Status()> closeOtherWindows;
};

// The real answers: the process environment, PATH, GIO's defaults; closeOtherWindows is left
// to the caller.
ToolEnv SystemToolEnv();

// Runs one argument vector (argv[0] is the program) and returns its reply.
using Step = std::function<ports::RunReply(const std::vector<std::string>& argv)>;

struct Translation {
  std::vector<std::string> argv;  // run this instead; empty when steps does the work
  std::function<ports::RunReply(const Step&)> steps;
};

// The counterpart of name with args, or nothing when the line is not in the table.
std::optional<Translation> Translate(const ToolEnv& tools, const std::string& name,
                                     const std::vector<std::string>& args);

// A runner that puts the table in front of another runner.
class ToolRunner final : public ports::Runner {
 public:
  ToolRunner(std::shared_ptr<ports::Runner> inner, ToolEnv tools)
      : inner_(std::move(inner)), tools_(std::move(tools)) {}
  std::optional<std::string> Env(const std::string& name) override { return inner_->Env(name); }
  std::string OS() override { return inner_->OS(); }
  ports::RunReply Run(const kernel::Context& ctx, const std::string& name,
                      const std::vector<std::string>& args, const ports::RunOpts& opts) override;

 private:
  std::shared_ptr<ports::Runner> inner_;
  ToolEnv tools_;
};

}  // namespace qev::desktop
