#include "apps/desktop/linux/process/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stop_token>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "apps/desktop/linux/fd.h"

extern char** environ;

namespace qev::desktop {

namespace {

constexpr std::size_t chunkSize = 64 * 1024;

void setNonBlocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

bool hasNul(const std::string& s) {
  return s.find('\0') != std::string::npos;
}

// The environment handed to the child: ours, with the extra entries replacing or adding names.
std::vector<std::string> childEnv(const ports::Env& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  for (const auto& [name, value] : extra) {
    const std::string prefix = name + "=";
    std::erase_if(env, [&](const std::string& s) { return s.starts_with(prefix); });
    env.push_back(prefix + value);
  }
  return env;
}

std::vector<char*> cStrings(std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (auto& s : items) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The spawned child; whatever happens, it is killed (with its group) and reaped before this
// goes away, so no child outlives a Run and none is left a zombie.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (reaped_) return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }

  pid_t pid() const { return pid_; }
  bool reaped() const { return reaped_; }
  int status() const { return status_; }

  // The group is only signalled while the leader is unreaped, so its id cannot have been
  // reused by then.
  void killGroup() {
    if (!reaped_) ::kill(-pid_, SIGKILL);
  }
  bool tryReap() {
    if (reaped_) return true;
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      status_ = status;
    }
    return reaped_;
  }

 private:
  pid_t pid_;
  bool reaped_ = false;
  int status_ = 0;
};

// Writing to a child that closed its input raises SIGPIPE, which would end the whole program.
// The signal stays blocked on this thread while a run feeds input, and a pending one raised by
// our own write is consumed before the mask is restored.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &block, &old_);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;
  ~SigpipeGuard() {
    if (raised_ && !wasPending_) {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, SIGPIPE);
      timespec zero{};
      while (::sigtimedwait(&set, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  void raised() { raised_ = true; }

 private:
  sigset_t old_;
  bool wasPending_ = false;
  bool raised_ = false;
};

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
};

std::string startError(const std::string& program, int err) {
  if (err == ENOENT && program.find('/') == std::string::npos) {
    return fmt::format("exec: \"{}\": executable file not found in $PATH", program);
  }
  return fmt::format("fork/exec {}: {}", program, std::strerror(err));
}

std::string statusError(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    std::string name = ::strsignal(WTERMSIG(status));
    if (!name.empty()) name[0] = static_cast<char>(std::tolower(name[0]));
    return "signal: " + name;
  }
  return "wait: unexpected status";
}

// Reads what is available; false once the stream has ended or failed.
bool readSome(int fd, std::string& into) {
  char buf[chunkSize];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      if (static_cast<std::size_t>(n) < sizeof buf) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

int pidfdOpen(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

}  // namespace

std::optional<std::string> Runner::Env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string Runner::OS() {
  return "linux";
}

ports::RunReply Runner::Run(const kernel::Context& ctx, const std::string& name,
                            const std::vector<std::string>& args, const ports::RunOpts& opts) {
  using ports::RunResult;
  const std::string& program = name;

  if (ctx.Done()) return {RunResult{}, Fail("context canceled")};

  // A NUL would silently cut a C string short and change what runs.
  bool nul = hasNul(program) || hasNul(opts.CWD);
  for (const auto& a : args) nul = nul || hasNul(a);
  for (const auto& [k, v] : opts.Env) nul = nul || hasNul(k) || hasNul(v);
  if (nul) return {RunResult{}, Fail(fmt::format("exec {}: invalid argument", program))};

  if (!opts.CWD.empty()) {
    struct stat st {};
    if (::stat(opts.CWD.c_str(), &st) != 0) {
      return {RunResult{}, Fail(fmt::format("chdir {}: {}", opts.CWD, std::strerror(errno)))};
    }
  }

  const bool feed = !opts.Stdin.empty();
  auto outPipe = Pipe();
  if (!outPipe) return {RunResult{}, std::unexpected(outPipe.error())};
  auto errPipe = Pipe();
  if (!errPipe) return {RunResult{}, std::unexpected(errPipe.error())};
  auto [outRead, outWrite] = std::move(*outPipe);
  auto [errRead, errWrite] = std::move(*errPipe);
  Fd inRead, inWrite;
  if (feed) {
    auto inPipe = Pipe();
    if (!inPipe) return {RunResult{}, std::unexpected(inPipe.error())};
    std::tie(inRead, inWrite) = std::move(*inPipe);
  }
  Fd cancelFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!cancelFd.open())
    return {RunResult{}, Fail(fmt::format("eventfd: {}", std::strerror(errno)))};

  SpawnSetup setup;
  if (feed) {
    ::posix_spawn_file_actions_adddup2(&setup.actions, inRead.get(), 0);
  } else {
    ::posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  }
  ::posix_spawn_file_actions_adddup2(&setup.actions, outWrite.get(), 1);
  ::posix_spawn_file_actions_adddup2(&setup.actions, errWrite.get(), 2);
  if (!opts.CWD.empty()) ::posix_spawn_file_actions_addchdir_np(&setup.actions, opts.CWD.c_str());
  // Descriptors other libraries opened without close-on-exec stay with us too.
  ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

  // Its own process group, so cancelling kills whatever it started as well; a clean signal
  // state, since ignored signals would otherwise stay ignored across exec.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setpgroup(&setup.attr, 0);
  ::posix_spawnattr_setsigmask(&setup.attr, &none);
  ::posix_spawnattr_setsigdefault(&setup.attr, &all);
  ::posix_spawnattr_setflags(
      &setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argStrings;
  argStrings.reserve(args.size() + 1);
  argStrings.push_back(program);
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv = cStrings(argStrings);
  std::vector<std::string> envStrings;
  std::vector<char*> envp;
  char** childEnviron = environ;
  if (!opts.Env.empty()) {
    envStrings = childEnv(opts.Env);
    envp = cStrings(envStrings);
    childEnviron = envp.data();
  }

  pid_t pid = 0;
  int err =
      ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), childEnviron);
  if (err != 0) return {RunResult{}, Fail(startError(program, err))};
  Child child(pid);

  // Only the child keeps these ends; holding them would keep the streams from ending.
  outWrite.reset();
  errWrite.reset();
  inRead.reset();
  setNonBlocking(outRead.get());
  setNonBlocking(errRead.get());
  if (feed) setNonBlocking(inWrite.get());

  const int cancelEvent = cancelFd.get();
  std::stop_callback onCancel(ctx.Token(), [cancelEvent] {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(cancelEvent, &one, sizeof one);
  });

  Fd exitFd(pidfdOpen(pid));
  SigpipeGuard sigpipe;
  RunResult result;
  std::size_t fed = 0;
  bool cancelled = false;

  while (!child.reaped()) {
    pollfd fds[5];
    nfds_t n = 0;
    int outAt = -1, errAt = -1, inAt = -1, cancelAt = -1, exitAt = -1;
    if (outRead.open()) outAt = n, fds[n++] = {outRead.get(), POLLIN, 0};
    if (errRead.open()) errAt = n, fds[n++] = {errRead.get(), POLLIN, 0};
    if (inWrite.open()) inAt = n, fds[n++] = {inWrite.get(), POLLOUT, 0};
    if (!cancelled) cancelAt = n, fds[n++] = {cancelEvent, POLLIN, 0};
    if (exitFd.open()) exitAt = n, fds[n++] = {exitFd.get(), POLLIN, 0};
    // Without a pollable process handle the exit is noticed by checking now and then.
    int timeout = exitFd.open() ? -1 : 10;
    if (::poll(fds, n, timeout) < 0 && errno != EINTR) break;

    auto ready = [&](int at) { return at >= 0 && fds[at].revents != 0; };
    if (ready(outAt) && !readSome(outRead.get(), result.Stdout)) outRead.reset();
    if (ready(errAt) && !readSome(errRead.get(), result.Stderr)) errRead.reset();
    if (ready(inAt)) {
      std::size_t left = opts.Stdin.size() - fed;
      ssize_t w = ::write(inWrite.get(), opts.Stdin.data() + fed, std::min(left, chunkSize));
      if (w > 0) fed += static_cast<std::size_t>(w);
      if (w < 0 && errno == EPIPE) sigpipe.raised();
      if ((w < 0 && errno != EAGAIN && errno != EINTR) || fed == opts.Stdin.size()) {
        inWrite.reset();
      }
    }
    if (ready(cancelAt)) {
      cancelled = true;
      child.killGroup();
      inWrite.reset();
    }
    if (!exitFd.open() || ready(exitAt)) child.tryReap();
  }

  // Everything the child wrote is in the pipes by now. A process it left behind may hold them
  // open for good, so take what is there instead of waiting for the end of the streams.
  if (outRead.open()) readSome(outRead.get(), result.Stdout);
  if (errRead.open()) readSome(errRead.get(), result.Stderr);

  if (!child.reaped()) {
    return {std::move(result), Fail(fmt::format("wait: {}", std::strerror(errno)))};
  }
  const int status = child.status();
  result.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (cancelled) return {std::move(result), Fail("context canceled")};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return {std::move(result), Fail(statusError(status))};
  }
  return {std::move(result), Ok()};
}

}  // namespace qev::desktop
