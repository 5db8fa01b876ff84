#include "apps/desktop/linux/process/sessions.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "apps/desktop/linux/fd.h"

extern char** environ;

namespace qev::desktop {

namespace {

constexpr std::size_t chunkSize = 64 * 1024;
constexpr std::size_t queuedChunks = 64;

using Queue = kernel::Chan<ports::Bytes>;

bool hasNul(const std::string& s) {
  return s.find('\0') != std::string::npos;
}

std::vector<char*> cStrings(std::vector<std::string>& items) {
  std::vector<char*> out;
  for (auto& s : items) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

std::string statusError(int status) {
  if (WIFSIGNALED(status)) return fmt::format("signal: {}", ::strsignal(WTERMSIG(status)));
  return fmt::format("exit status {}", WEXITSTATUS(status));
}

class Session final : public ports::Session {
 public:
  Session(pid_t pid, Fd in, Fd out, Fd err)
      : pid_(pid),
        in_(std::move(in)),
        exitFd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))),
        out_(std::make_shared<Queue>(queuedChunks)),
        err_(std::make_shared<Queue>(queuedChunks)) {
    pump_ = std::jthread([this, out = std::move(out), err = std::move(err)]() mutable {
      pump(std::move(out), std::move(err));
    });
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  ~Session() override {
    (void)Kill();
    onCancel_.reset();
    if (pump_.joinable()) pump_.join();
  }

  void cancelWith(const kernel::Context& ctx) { onCancel_.emplace(ctx.Token(), Killer{this}); }

  Status Kill() override {
    {
      std::lock_guard lock(mu_);
      // Only while the leader is unreaped can its id not have been reused.
      if (!reaped_) ::kill(-pid_, SIGKILL);
    }
    drop_.request_stop();  // whatever it still writes is not wanted
    return Ok();
  }

  std::shared_ptr<Queue> Stderr() override { return err_; }
  std::shared_ptr<Queue> Stdout() override { return out_; }

  Expected<int> Wait() override {
    std::unique_lock lock(mu_);
    ended_.wait(lock, [&] { return reaped_; });
    if (WIFEXITED(status_)) return WEXITSTATUS(status_);
    return Fail(statusError(status_));
  }

  Expected<std::size_t> Write(const ports::Bytes& data) override {
    std::lock_guard lock(writeMu_);
    if (!in_) return Fail("write: input closed");
    // A child that closed its input would raise SIGPIPE, which would end the whole program.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &block, &old);
    const int failed =
        WriteAll(in_.get(),
                 std::string_view(reinterpret_cast<const char*>(data.data()), data.size()))
            ? 0
            : errno;
    if (failed == EPIPE) {
      timespec zero{};
      while (::sigtimedwait(&block, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (failed) return Fail(fmt::format("write: {}", std::strerror(failed)));
    return data.size();
  }

 private:
  struct Killer {
    Session* s;
    void operator()() const { (void)s->Kill(); }
  };

  bool tryReap() {
    std::lock_guard lock(mu_);
    if (reaped_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    status_ = status;
    reaped_ = true;
    ended_.notify_all();
    return true;
  }

  void reapNow() {
    std::lock_guard lock(mu_);
    if (reaped_) return;
    ::kill(-pid_, SIGKILL);
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    ended_.notify_all();
  }

  // Reads what is there into the queue; false once the stream has ended.
  bool forward(int fd, Queue& q) {
    char buf[chunkSize];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n <= 0) return false;
      if (!drop_.stop_requested()) q.Send(ports::Bytes(buf, buf + n), drop_.get_token());
      if (static_cast<std::size_t>(n) < sizeof buf) return true;
    }
  }

  void pump(Fd out, Fd err) {
    ::fcntl(out.get(), F_SETFL, ::fcntl(out.get(), F_GETFL) | O_NONBLOCK);
    ::fcntl(err.get(), F_SETFL, ::fcntl(err.get(), F_GETFL) | O_NONBLOCK);
    while (!tryReap()) {
      pollfd fds[3];
      nfds_t n = 0;
      int outAt = -1, errAt = -1;
      if (out) outAt = n, fds[n++] = {out.get(), POLLIN, 0};
      if (err) errAt = n, fds[n++] = {err.get(), POLLIN, 0};
      if (exitFd_) fds[n++] = {exitFd_.get(), POLLIN, 0};
      // Without a pollable process handle the exit is noticed by checking now and then.
      if (::poll(fds, n, exitFd_ ? -1 : 10) < 0 && errno != EINTR) {
        reapNow();  // cannot watch it any longer: end it rather than leave Wait hanging
        break;
      }
      if (outAt >= 0 && fds[outAt].revents && !forward(out.get(), *out_)) out.reset();
      if (errAt >= 0 && fds[errAt].revents && !forward(err.get(), *err_)) err.reset();
    }
    // Everything it wrote is in the pipes now; a process it left behind may keep them open for
    // good, so take what is there rather than wait for the streams to end.
    if (out) forward(out.get(), *out_);
    if (err) forward(err.get(), *err_);
    out.reset();
    err.reset();
    out_->Close();
    err_->Close();
  }

  const pid_t pid_;
  Fd in_;
  Fd exitFd_;
  std::shared_ptr<Queue> out_, err_;
  std::stop_source drop_;
  std::mutex mu_, writeMu_;
  std::condition_variable ended_;
  bool reaped_ = false;
  int status_ = 0;
  std::jthread pump_;
  std::optional<std::stop_callback<Killer>> onCancel_;
};

}  // namespace

Expected<std::shared_ptr<ports::Session>> Sessions::Start(const kernel::Context& ctx,
                                                          const ports::Spec& spec) {
  if (ctx.Done()) return Fail("context canceled");
  std::vector<std::string> argv{spec.Name};
  argv.insert(argv.end(), spec.Args.begin(), spec.Args.end());

  bool nul = hasNul(spec.CWD);
  for (const auto& a : argv) nul = nul || hasNul(a);
  for (const auto& [k, v] : spec.Env) nul = nul || hasNul(k) || hasNul(v);
  if (nul) return Fail(fmt::format("exec {}: invalid argument", argv[0]));

  auto inPipe = Pipe();
  if (!inPipe) return std::unexpected(inPipe.error());
  auto outPipe = Pipe();
  if (!outPipe) return std::unexpected(outPipe.error());
  auto errPipe = Pipe();
  if (!errPipe) return std::unexpected(errPipe.error());
  auto [inR, inW] = std::move(*inPipe);
  auto [outR, outW] = std::move(*outPipe);
  auto [errR, errW] = std::move(*errPipe);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attr);
  ::posix_spawn_file_actions_adddup2(&actions, inR.get(), 0);
  ::posix_spawn_file_actions_adddup2(&actions, outW.get(), 1);
  ::posix_spawn_file_actions_adddup2(&actions, errW.get(), 2);
  if (!spec.CWD.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, spec.CWD.c_str());
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Its own group, so a kill reaches what it started too; a clean signal state.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setpgroup(&attr, 0);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setsigdefault(&attr, &all);
  ::posix_spawnattr_setflags(
      &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> envStrings;
  for (char** e = environ; e && *e; ++e) envStrings.emplace_back(*e);
  for (const auto& [name, value] : spec.Env) {
    const std::string prefix = name + "=";
    std::erase_if(envStrings, [&](const std::string& s) { return s.starts_with(prefix); });
    envStrings.push_back(prefix + value);
  }
  auto cArgv = cStrings(argv);
  auto cEnv = cStrings(envStrings);
  pid_t pid = 0;
  const int spawned =
      ::posix_spawnp(&pid, argv[0].c_str(), &actions, &attr, cArgv.data(), cEnv.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  inR.reset();
  outW.reset();
  errW.reset();
  if (spawned != 0) {
    if (spawned == ENOENT && argv[0].find('/') == std::string::npos) {
      return Fail(fmt::format("exec: \"{}\": executable file not found in $PATH", argv[0]));
    }
    return Fail(fmt::format("fork/exec {}: {}", argv[0], std::strerror(spawned)));
  }
  auto session = std::make_shared<Session>(pid, std::move(inW), std::move(outR), std::move(errR));
  session->cancelWith(ctx);
  return session;
}

}  // namespace qev::desktop
