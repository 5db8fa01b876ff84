// qev-desktop: the launcher's desktop program. Reads the command line, builds the program and
// runs it until the process is asked to stop.

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "apps/desktop/cli/command_line.h"
#include "apps/desktop/desktop_app.h"

namespace {

// A run lasts weeks: the allocator gives back what it no longer needs.
void keepHeapsSmall() {
  // Large buffers (a pasted page of text, its views, a clipboard read) go back to the system
  // when freed. glibc would otherwise raise this threshold after the first such free and keep
  // every later one in its heaps for the rest of the run.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  // Every search thread would otherwise get a heap of its own (up to eight per core), each
  // keeping what its searches freed until the idle trim: one per core is contention enough.
  mallopt(M_ARENA_MAX, static_cast<int>(std::max(2u, std::thread::hardware_concurrency())));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qev::desktop;
  keepHeapsSmall();
  auto request = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!request) {
    std::fprintf(stderr, "qev: %s\nTry \"qev --help\".\n", request.error().message.c_str());
    return 2;
  }
  if (auto status = AnswerCommandLine(*request)) return *status;
  auto app = DesktopApp::Start(argc, argv);
  if (!app) return app.error();
  return (*app)->Run();
}
