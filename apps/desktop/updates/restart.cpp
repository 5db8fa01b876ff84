#include "apps/desktop/updates/restart.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace qev::desktop::updates {

namespace {

std::string sysError(std::string_view what) {
  return fmt::format("updater: {}: {}", what, std::strerror(errno));
}

Status copyExecutable(const std::string& from, const std::string& to) {
  const Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return Fail(sysError("open the staged program"));
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755));
  if (!out) return Fail(sysError("write beside the program"));
  char buf[64 * 1024];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(in.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (!WriteAll(out.get(), std::string_view(buf, static_cast<std::size_t>(n)))) {
      ok = false;
      break;
    }
  }
  ok = ok && ::fchmod(out.get(), 0755) == 0 && ::fsync(out.get()) == 0;
  std::string err = ok ? "" : sysError("write beside the program");
  // Closing is the last chance for the file system to report a failed write.
  if (::close(out.release()) != 0 && ok) {
    ok = false;
    err = sysError("write beside the program");
  }
  if (!ok) {
    ::unlink(to.c_str());
    return Fail(err);
  }
  return Ok();
}

void readToEnd(int fd) {
  char c;
  for (;;) {
    ssize_t n = ::read(fd, &c, 1);
    if (n == 0 || (n < 0 && errno != EINTR)) return;
  }
}

// Runs in a child of a threaded process: only async-signal-safe calls from here on.
[[noreturn]] void waiter(int handoff, const char* exe, const char* backup, const char* front,
                         const char* frontBackup, char* const argv[], char* const envp[]) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (handoff != 3) {
    ::dup2(handoff, 3);
  }
  ::close_range(4, ~0U, 0);
  ::setsid();
  readToEnd(3);  // until every copy of the write end is gone: the old program has let go
  ::close(3);

  // Raw descriptors from here: Pipe() would allocate its error, which a forked child may not.
  int status[2];
  if (::pipe2(status, O_CLOEXEC) != 0) _exit(1);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(status[0]);
    ::execve(exe, argv, envp);
    int err = errno;
    (void)!::write(status[1], &err, sizeof err);
    _exit(127);
  }
  ::close(status[1]);
  int err = 0;
  ssize_t n;
  do n = ::read(status[0], &err, sizeof err);
  while (n < 0 && errno == EINTR);
  if (child > 0 && n == 0) _exit(0);  // the new program runs; the old pair stays for the way back
  // The new program did not start: the old pair goes back in place and runs again.
  (void)::rename(frontBackup, front);
  if (::rename(backup, exe) == 0 && ::fork() == 0) {
    ::execve(exe, argv, envp);
    _exit(127);
  }
  _exit(1);
}

}  // namespace

Handoff::~Handoff() {
  fd_.reset();
  // The waiter ends once the new program has been started.
  int st;
  while (::waitpid(waiter_, &st, 0) < 0 && errno == EINTR) {
  }
}

Expected<std::unique_ptr<Handoff>> ReplaceAndRestart(const ProgramPair& staged,
                                                     const ProgramPair& installed,
                                                     const std::vector<std::string>& args) {
  const std::string& exe = installed.Desktop;
  const std::string& front = installed.Front;
  if (exe.empty() || exe.front() != '/' || front.empty() || front.front() != '/') {
    return Fail("updater: the program's path is not absolute");
  }
  const std::string fresh = fmt::format("{}.qev-new-{}", exe, ::getpid());
  const std::string freshFront = fmt::format("{}.qev-new-{}", front, ::getpid());
  const std::string backup = exe + ".old";
  const std::string frontBackup = front + ".old";
  auto dropFresh = [&] {
    ::unlink(fresh.c_str());
    ::unlink(freshFront.c_str());
  };

  dropFresh();
  if (auto ok = copyExecutable(staged.Desktop, fresh); !ok) return std::unexpected(ok.error());
  if (auto ok = copyExecutable(staged.Front, freshFront); !ok) {
    dropFresh();
    return std::unexpected(ok.error());
  }
  ::unlink(backup.c_str());
  ::unlink(frontBackup.c_str());
  if (::link(exe.c_str(), backup.c_str()) != 0 || ::link(front.c_str(), frontBackup.c_str()) != 0) {
    Error err(sysError("keep the current programs"));
    dropFresh();
    ::unlink(backup.c_str());
    ::unlink(frontBackup.c_str());
    return std::unexpected(err);
  }
  if (::rename(fresh.c_str(), exe.c_str()) != 0) {
    Error err(sysError("replace the program"));
    dropFresh();
    ::unlink(backup.c_str());
    ::unlink(frontBackup.c_str());
    return std::unexpected(err);
  }
  // The old desktop program goes back over the new one: the pair stays whole.
  auto putBack = [&](std::string what) {
    Error err(sysError(what));
    ::rename(backup.c_str(), exe.c_str());
    ::rename(frontBackup.c_str(), front.c_str());
    // A rename between two links of one file changes nothing: the spare link goes.
    ::unlink(backup.c_str());
    ::unlink(frontBackup.c_str());
    dropFresh();
    return std::unexpected(err);
  };
  if (::rename(freshFront.c_str(), front.c_str()) != 0) return putBack("replace the front");

  auto handoff = Pipe();
  if (!handoff) return putBack("start the new program");
  // Everything the child needs is built before the fork: it may not allocate.
  std::vector<std::string> words{exe};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    handoff->second.reset();
    waiter(handoff->first.get(), exe.c_str(), backup.c_str(), front.c_str(), frontBackup.c_str(),
           argv.data(), environ);
  }
  handoff->first.reset();
  if (pid < 0) return putBack("start the new program");
  return std::make_unique<Handoff>(std::move(handoff->second), pid);
}

}  // namespace qev::desktop::updates
