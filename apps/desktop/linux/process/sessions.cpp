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

extern char** environ;

namespace qev::desktop {

namespace {

constexpr std::size_t chunkSize = 64 * 1024;
constexpr std::size_t queuedChunks = 64;

using Queue = kernel::Chan<ports::Bytes>;

// Close-on-exec pipe ends that are never 0, 1 or 2, so the child's dup2 cannot meet one of ours.
bool makePipe(int& readEnd, int& writeEnd) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  for (int& fd : p) {
    if (fd < 3) {
      int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
      ::close(fd);
      fd = moved;
    }
  }
  readEnd = p[0];
  writeEnd = p[1];
  return readEnd >= 0 && writeEnd >= 0;
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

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
  Session(pid_t pid, int in, int out, int err)
      : pid_(pid),
        in_(in),
        out_(std::make_shared<Queue>(queuedChunks)),
        err_(std::make_shared<Queue>(queuedChunks)) {
    exitFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    pump_ = std::jthread([this, out, err] { pump(out, err); });
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  ~Session() override {
    (void)Kill();
    onCancel_.reset();
    if (pump_.joinable()) pump_.join();
    closeFd(in_);
    closeFd(exitFd_);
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
    if (in_ < 0) return Fail("write: input closed");
    // A child that closed its input would raise SIGPIPE, which would end the whole program.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &block, &old);
    std::size_t done = 0;
    int failed = 0;
    while (done < data.size()) {
      ssize_t n = ::write(in_, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failed = errno;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    if (failed == EPIPE) {
      timespec zero{};
      while (::sigtimedwait(&block, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (failed) return Fail(fmt::format("write: {}", std::strerror(failed)));
    return done;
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

  void pump(int out, int err) {
    ::fcntl(out, F_SETFL, ::fcntl(out, F_GETFL) | O_NONBLOCK);
    ::fcntl(err, F_SETFL, ::fcntl(err, F_GETFL) | O_NONBLOCK);
    while (!tryReap()) {
      pollfd fds[3];
      nfds_t n = 0;
      int outAt = -1, errAt = -1;
      if (out >= 0) outAt = n, fds[n++] = {out, POLLIN, 0};
      if (err >= 0) errAt = n, fds[n++] = {err, POLLIN, 0};
      if (exitFd_ >= 0) fds[n++] = {exitFd_, POLLIN, 0};
      // Without a pollable process handle the exit is noticed by checking now and then.
      if (::poll(fds, n, exitFd_ >= 0 ? -1 : 10) < 0 && errno != EINTR) {
        reapNow();  // cannot watch it any longer: end it rather than leave Wait hanging
        break;
      }
      if (outAt >= 0 && fds[outAt].revents && !forward(out, *out_)) closeFd(out);
      if (errAt >= 0 && fds[errAt].revents && !forward(err, *err_)) closeFd(err);
    }
    // Everything it wrote is in the pipes now; a process it left behind may keep them open for
    // good, so take what is there rather than wait for the streams to end.
    if (out >= 0) forward(out, *out_);
    if (err >= 0) forward(err, *err_);
    closeFd(out);
    closeFd(err);
    out_->Close();
    err_->Close();
  }

  const pid_t pid_;
  int in_;
  int exitFd_ = -1;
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

  int inR = -1, inW = -1, outR = -1, outW = -1, errR = -1, errW = -1;
  auto closeAll = [&] {
    for (int* fd : {&inR, &inW, &outR, &outW, &errR, &errW}) closeFd(*fd);
  };
  if (!makePipe(inR, inW) || !makePipe(outR, outW) || !makePipe(errR, errW)) {
    const int e = errno;
    closeAll();
    return Fail(fmt::format("pipe: {}", std::strerror(e)));
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attr);
  ::posix_spawn_file_actions_adddup2(&actions, inR, 0);
  ::posix_spawn_file_actions_adddup2(&actions, outW, 1);
  ::posix_spawn_file_actions_adddup2(&actions, errW, 2);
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
  closeFd(inR);
  closeFd(outW);
  closeFd(errW);
  if (spawned != 0) {
    closeAll();
    if (spawned == ENOENT && argv[0].find('/') == std::string::npos) {
      return Fail(fmt::format("exec: \"{}\": executable file not found in $PATH", argv[0]));
    }
    return Fail(fmt::format("fork/exec {}: {}", argv[0], std::strerror(spawned)));
  }
  auto session = std::make_shared<Session>(pid, inW, outR, errR);
  session->cancelWith(ctx);
  return session;
}

}  // namespace qev::desktop
