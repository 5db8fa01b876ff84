// qev: the command users and desktop shortcuts run. It answers the command line and hands
// requests to the Qev already running without loading the toolkit, so a shortcut bound to
// `qev --toggle` takes a few milliseconds; only starting Qev loads the desktop program
// (qev-desktop, beside this one).

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apps/desktop/cli/command_line.h"
#include "apps/desktop/cli/instance.h"
#include "apps/desktop/linux/state/autostart.h"

namespace qev::desktop {
namespace {

std::optional<std::string> processEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

int run(int argc, char** argv) {
  auto request = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!request) {
    std::fprintf(stderr, "qev: %s\nTry \"qev --help\".\n", request.error().message.c_str());
    return 2;
  }
  if (auto status = AnswerCommandLine(*request)) return *status;
  // A Qev already running shows its panel; the program checks again as it starts, against
  // one started in between.
  if (auto path = InstanceSocketPath(processEnv)) {
    auto sent = SendRequest(*path, requestShow);
    if (!sent) {
      std::fprintf(stderr, "qev: %s\n", sent.error().message.c_str());
      return 1;
    }
    if (*sent) return 0;
  }
  const std::string program = DesktopProgramPath();
  // A front in the desktop program's place would start itself again and again.
  struct stat self {
  }, desktop{};
  if (::stat("/proc/self/exe", &self) == 0 && ::stat(program.c_str(), &desktop) == 0 &&
      self.st_dev == desktop.st_dev && self.st_ino == desktop.st_ino) {
    std::fprintf(stderr, "qev: %s is this program, not the desktop program\n", program.c_str());
    return 1;
  }
  ::execv(program.c_str(), argv);
  std::fprintf(stderr, "qev: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
  return 1;
}

}  // namespace
}  // namespace qev::desktop

int main(int argc, char** argv) {
  return qev::desktop::run(argc, argv);
}
