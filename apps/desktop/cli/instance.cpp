#include "apps/desktop/cli/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include <string>

namespace qev::desktop {

namespace {

constexpr int answerLimitMs = 3000;  // the program posts to its queue, which may be busy
constexpr int readLimitMs = 1000;
constexpr std::size_t maxRequest = 64;

std::string errnoText(int e) {
  return std::strerror(e);
}

Expected<sockaddr_un> address(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (path.size() >= sizeof(a.sun_path)) return Fail("instance: socket path too long: " + path);
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  return a;
}

// The user on the other end of a connected socket.
Expected<uid_t> peerUser(int s) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(s, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    return Fail("instance: cannot read the peer's credentials: " + errnoText(errno));
  }
  return cred.uid;
}

// Waits for fd to become ready for events, at most ms; false on timeout or error.
bool waitFor(int s, short events, int ms) {
  pollfd p{.fd = s, .events = events, .revents = 0};
  for (;;) {
    int r = ::poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

// One line, without its line break, read within the limit.
std::optional<std::string> readLine(int s, int ms) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (line.size() <= maxRequest) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0 || !waitFor(s, POLLIN, static_cast<int>(left))) return std::nullopt;
    char buf[maxRequest + 1];
    ssize_t n = ::recv(s, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    line.append(buf, static_cast<std::size_t>(n));
    if (auto nl = line.find('\n'); nl != std::string::npos) return line.substr(0, nl);
  }
  return std::nullopt;
}

bool known(const std::string& r) {
  return r == requestShow || r == requestHide || r == requestToggle;
}

}  // namespace

Expected<std::string> InstanceSocketPath(
    const std::function<std::optional<std::string>(const std::string&)>& env) {
  auto dir = env("XDG_RUNTIME_DIR");
  if (!dir || dir->empty()) return Fail("instance: XDG_RUNTIME_DIR is not set");
  if (!dir->starts_with('/')) return Fail("instance: XDG_RUNTIME_DIR is not an absolute path");
  std::string d = *dir;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d + "/qev.sock";
}

Status CheckSocketPath(const std::string& path, uid_t uid) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return Ok();
    const std::string why = errnoText(errno);
    return Fail("instance: cannot inspect " + path + ": " + why);
  }
  if (!S_ISSOCK(st.st_mode)) {
    return Fail(std::string("instance: ") + path +
                " is not a socket; Qev will not replace it. Remove it if it is not needed");
  }
  if (st.st_uid != uid) {
    return Fail(std::string("instance: ") + path + " belongs to another user (uid " +
                std::to_string(st.st_uid) + "); Qev will not use or replace it");
  }
  return Ok();
}

Expected<bool> SendRequest(const std::string& path, const std::string& request) {
  if (auto safe = CheckSocketPath(path, ::geteuid()); !safe) return std::unexpected(safe.error());
  auto addr = address(path);
  if (!addr) return std::unexpected(addr.error());
  Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s) return Fail("instance: socket: " + errnoText(errno));
  if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    // Nothing there, or a socket left behind by a program that ended.
    if (errno == ENOENT || errno == ECONNREFUSED) return false;
    const std::string why = errnoText(errno);
    return Fail("instance: cannot connect to " + path + ": " + why);
  }
  auto peer = peerUser(s.get());
  if (!peer) return std::unexpected(peer.error());
  if (*peer != ::geteuid()) {
    return Fail(std::string("instance: ") + path + " is served by another user (uid " +
                std::to_string(*peer) + ")");
  }
  if (!WriteAll(s.get(), request + "\n")) {
    return Fail("instance: the running Qev closed the connection");
  }
  auto reply = readLine(s.get(), answerLimitMs);
  if (!reply) return Fail("instance: the running Qev did not answer");
  if (*reply != "ok") return Fail("instance: the running Qev refused the request: " + *reply);
  return true;
}

Expected<std::unique_ptr<InstanceServer>> InstanceServer::Listen(const std::string& path) {
  if (auto safe = CheckSocketPath(path, ::geteuid()); !safe) return std::unexpected(safe.error());
  auto addr = address(path);
  if (!addr) return std::unexpected(addr.error());
  Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s) return Fail("instance: socket: " + errnoText(errno));

  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    // Our own socket: live when a program answers there, else left by one that ended.
    Fd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (probe &&
        ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0) {
      return Fail("instance: another Qev already listens on " + path);
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      const std::string why = errnoText(errno);
      return Fail("instance: cannot remove the stale " + path + ": " + why);
    }
  }
  // The socket is created with no access for anyone else; the umask decides a socket's mode.
  const mode_t old = ::umask(0177);
  const int bound = ::bind(s.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr);
  const int bindErr = errno;
  ::umask(old);
  if (bound != 0) {
    if (bindErr == EADDRINUSE) return Fail("instance: another Qev already listens on " + path);
    return Fail(std::string("instance: cannot listen on ") + path + ": " + errnoText(bindErr));
  }
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(s.get(), 16) != 0 ||
      ::lstat(path.c_str(), &st) != 0) {
    const int e = errno;
    ::unlink(path.c_str());
    return Fail(std::string("instance: cannot listen on ") + path + ": " + errnoText(e));
  }
  Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) {
    ::unlink(path.c_str());
    return Fail("instance: eventfd: " + errnoText(errno));
  }
  return std::unique_ptr<InstanceServer>(
      new InstanceServer(path, std::move(s), std::move(wake), st.st_dev, st.st_ino));
}

InstanceServer::InstanceServer(std::string path, Fd fd, Fd wake, dev_t dev, ino_t ino)
    : path_(std::move(path)), fd_(std::move(fd)), wake_(std::move(wake)), dev_(dev), ino_(ino) {}

InstanceServer::~InstanceServer() {
  Stop();
}

void InstanceServer::Start(Handler handler) {
  if (thread_.joinable() || !fd_) return;
  handler_ = std::move(handler);
  thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

void InstanceServer::Stop() {
  if (thread_.joinable()) {
    thread_.request_stop();
    const std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
    thread_.join();
  }
  if (!fd_) return;
  // Only our own socket: a later program may have replaced it.
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) {
    ::unlink(path_.c_str());
  }
  fd_.reset();
  wake_.reset();
}

namespace {

// A connection waiting for its request line; the server waits for many at once, so a client
// that connects and says nothing holds up nobody else.
struct waiting {
  Fd conn;
  std::string line;
  std::chrono::steady_clock::time_point deadline;
};

// The most connections that wait at once; beyond, the longest waiting is let go.
constexpr std::size_t maxWaiting = 64;

}  // namespace

void InstanceServer::serve(std::stop_token stop) {
  using clock = std::chrono::steady_clock;
  std::vector<waiting> conns;
  std::vector<pollfd> fds;
  while (!stop.stop_requested()) {
    fds.assign({{.fd = fd_.get(), .events = POLLIN, .revents = 0},
                {.fd = wake_.get(), .events = POLLIN, .revents = 0}});
    int timeout = -1;
    const auto now = clock::now();
    for (const auto& c : conns) {
      fds.push_back({.fd = c.conn.get(), .events = POLLIN, .revents = 0});
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(c.deadline - now).count();
      const int ms = static_cast<int>(std::max<decltype(left)>(left, 0));
      timeout = timeout < 0 ? ms : std::min(timeout, ms);
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;

    // Read what came; answer each connection whose line is whole.
    std::vector<waiting> still;
    for (std::size_t i = 0; i < conns.size(); ++i) {
      waiting& c = conns[i];
      bool done = false;
      if (fds[i + 2].revents) {
        char buf[maxRequest + 1];
        ssize_t n = ::recv(c.conn.get(), buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
          c.line.append(buf, static_cast<std::size_t>(n));
          if (auto nl = c.line.find('\n'); nl != std::string::npos) {
            answer(c.conn.get(), c.line.substr(0, nl));
            done = true;
          } else {
            done = c.line.size() > maxRequest;
          }
        } else {
          done = n == 0 || (errno != EINTR && errno != EAGAIN);
        }
      }
      if (!done && clock::now() < c.deadline) still.push_back(std::move(c));
    }
    conns = std::move(still);

    if (fds[0].revents & POLLIN) {
      Fd conn(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!conn) continue;
      // The socket's mode already keeps others out; the peer's credentials make sure of it.
      auto peer = peerUser(conn.get());
      if (!peer || *peer != ::geteuid()) continue;
      if (conns.size() >= maxWaiting) conns.erase(conns.begin());
      conns.push_back({std::move(conn), {}, clock::now() + std::chrono::milliseconds(readLimitMs)});
    }
  }
}

void InstanceServer::answer(int conn, const std::string& request) {
  if (!known(request)) {
    (void)WriteAll(conn, "unknown request\n");
    return;
  }
  if (handler_) handler_(request);
  (void)WriteAll(conn, "ok\n");
}

}  // namespace qev::desktop
