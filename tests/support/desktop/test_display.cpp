#include "tests/support/desktop/test_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtk/gtk.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

// Xlib's macros must come after every other header.
#include <X11/Xlib.h>

extern char** environ;

namespace qev::desktop::testing {

namespace {

constexpr int startupLimitMs = 20000;

class Xvfb {
 public:
  ~Xvfb() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }

  // Xvfb picks a free display itself and writes its number to the descriptor -displayfd names.
  bool start(std::string& display, std::string& why) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) {
      why = std::string("pipe: ") + std::strerror(errno);
      return false;
    }
    posix_spawn_file_actions_t fa;
    ::posix_spawn_file_actions_init(&fa);
    ::posix_spawn_file_actions_adddup2(&fa, p[1], 3);
    ::posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addclosefrom_np(&fa, 4);
    char* argv[] = {const_cast<char*>("Xvfb"),
                    const_cast<char*>("-displayfd"),
                    const_cast<char*>("3"),
                    const_cast<char*>("-nolisten"),
                    const_cast<char*>("tcp"),
                    const_cast<char*>("-screen"),
                    const_cast<char*>("0"),
                    const_cast<char*>("1280x1024x24"),
                    nullptr};
    int err = ::posix_spawnp(&pid_, "Xvfb", &fa, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&fa);
    ::close(p[1]);
    if (err != 0) {
      ::close(p[0]);
      pid_ = 0;
      why = std::string("cannot start Xvfb (install xvfb): ") + std::strerror(err);
      return false;
    }
    std::string number;
    for (;;) {
      pollfd pfd{p[0], POLLIN, 0};
      int r = ::poll(&pfd, 1, startupLimitMs);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      char c = 0;
      ssize_t n = ::read(p[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || c == '\n') break;
      number += c;
    }
    ::close(p[0]);
    if (number.empty()) {
      why = "Xvfb did not report a display";
      return false;
    }
    display = ":" + number;
    return true;
  }

 private:
  pid_t pid_ = 0;
};

// A DISPLAY left over from elsewhere may name a server that is gone.
bool displayWorks() {
  const char* current = std::getenv("DISPLAY");
  if (!current || !*current) return false;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return false;
  XCloseDisplay(dpy);
  return true;
}

std::mutex mu;
bool ready = false;
std::string failure;

}  // namespace

bool EnsureDisplay(std::string& why) {
  std::lock_guard lock(mu);
  static bool tried = false;
  if (!tried) {
    tried = true;
    if (!displayWorks()) {
      static Xvfb server;
      std::string display;
      if (!server.start(display, failure)) {
        why = failure;
        return false;
      }
      ::setenv("DISPLAY", display.c_str(), 1);
    }
    // Our display is X11; a Wayland session's variables must not steer GDK elsewhere. The
    // accessibility bridge is left out: it talks to a session bus the tests do not need and
    // leaks its connection buffers.
    gdk_set_allowed_backends("x11");
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ready = gtk_init_check(nullptr, nullptr);
    if (!ready) failure = "gtk_init_check failed on DISPLAY=" + std::string(std::getenv("DISPLAY"));
  }
  why = failure;
  return ready;
}

}  // namespace qev::desktop::testing
