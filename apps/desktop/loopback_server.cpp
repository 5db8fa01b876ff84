#include "apps/desktop/loopback_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>

#include "kernel/text.h"

namespace qev::desktop {

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

// A connection may wait this long for its next request, and a request, once begun, must arrive
// whole within requestTimeout. Connections wait in one waiting room, not on a worker each, so
// idle and slow clients cost a worker nothing; workers only serve requests that have arrived.
constexpr auto idleTimeout = 2s;
constexpr auto requestTimeout = 2s;
constexpr auto writeTimeout = 5s;
constexpr std::size_t serverThreads = 8;
// The most connections that wait at once; beyond, the one waiting longest is let go.
constexpr std::size_t maxWaiting = 256;
// Headers longer than this are handed on as they are, for the library to refuse.
constexpr std::size_t maxHeaders = 16 * 1024;

// Set while a request of this thread's connection is served: true ends the connection after
// the response (a body left unread would otherwise be taken for the next request).
thread_local bool* closeAfterResponse = nullptr;

int remainingMs(steady::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady::now());
  return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

// Whether buf holds enough of the next request to serve it without waiting on the client: its
// headers and, when it gives its length, its body. Bodies the server answers before they come
// (Expect: 100-continue), chunked ones and ones over the limit are left to the worker, which
// reads them within the request's deadline.
bool readyToServe(std::string_view buf) {
  std::size_t end = buf.find("\r\n\r\n");
  std::size_t headerEnd = end == std::string_view::npos ? end : end + 4;
  if (end == std::string_view::npos) {
    end = buf.find("\n\n");
    headerEnd = end == std::string_view::npos ? end : end + 2;
  }
  if (headerEnd == std::string_view::npos) return buf.size() > maxHeaders;
  std::size_t length = 0;
  std::string_view rest = buf.substr(0, headerEnd);
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string line = kernel::Lower(rest.substr(0, nl));
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    if (line.starts_with("transfer-encoding:") || line.starts_with("expect:")) return true;
    if (!line.starts_with("content-length:")) continue;
    const std::string v = kernel::TrimSpace(std::string_view(line).substr(15));
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), length);
    // A length the library will refuse: let it say so.
    if (ec != std::errc() || ptr != v.data() + v.size() || length > maxRequestBody) return true;
  }
  return buf.size() - headerEnd >= length;
}

// One connection's stream while a worker serves it: reads through what the waiting room took
// in and then from the socket within the current request's deadline, and collects what a
// response writes so that headers and body leave in one send. Pending output goes out before
// any wait for input (an interim "100 Continue" must reach the client).
class connStream final : public httplib::Stream {
 public:
  connStream(int sock, std::string buffered) : sock_(sock), in_(std::move(buffered)) {}

  void beginRequest() { deadline_ = steady::now() + requestTimeout; }
  std::string_view unread() const { return std::string_view(in_).substr(at_); }
  std::string takeUnread() {
    std::string rest = in_.substr(at_);
    in_.clear(), at_ = 0;
    return rest;
  }

  bool is_readable() const override { return at_ < in_.size(); }
  bool is_writable() const override { return true; }

  ssize_t read(char* ptr, size_t size) override {
    if (at_ == in_.size() && (!flush() || !fill())) return -1;
    const std::size_t n = std::min(size, in_.size() - at_);
    std::copy_n(in_.data() + at_, n, ptr);
    at_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    out_.append(ptr, size);
    if (out_.size() >= 64 * 1024 && !flush()) return -1;
    return static_cast<ssize_t>(size);
  }
  using httplib::Stream::write;

  // Sends what was written; false when the client cannot take it in time.
  bool flush() {
    const bool sent = WriteAll(sock_, out_, writeTimeout);
    out_.clear();
    return sent;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { ip.clear(), port = 0; }
  void get_local_ip_and_port(std::string& ip, int& port) const override { ip.clear(), port = 0; }
  socket_t socket() const override { return sock_; }

 private:
  // Reads what the socket has, waiting within the request's deadline; false at its end.
  bool fill() {
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(sock_, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd p{sock_, POLLIN, 0};
        const int r = ::poll(&p, 1, remainingMs(deadline_));
        if (r > 0 || (r < 0 && errno == EINTR)) continue;
        return false;
      }
      if (n <= 0) return false;
      in_.assign(buf, static_cast<std::size_t>(n));
      at_ = 0;
      return true;
    }
  }

  int sock_;
  std::string in_;
  std::size_t at_ = 0;
  std::string out_;
  steady::time_point deadline_ = steady::now() + requestTimeout;
};

void closeSocket(int sock) {
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
}

}  // namespace

void EndConnection(httplib::Response& res) {
  if (closeAfterResponse) *closeAfterResponse = true;
  res.set_header("Connection", "close");
}

LoopbackServer::LoopbackServer()
    : workers_(serverThreads), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // The library's accept loop only shows each new connection into the waiting room.
  new_task_queue = [] { return new httplib::ThreadPool(1); };
  room_ = std::jthread([this](std::stop_token stop) { waitingRoom(stop); });
}

void LoopbackServer::WidenBacklog() {
  ::listen(svr_sock_, SOMAXCONN);
}

LoopbackServer::~LoopbackServer() {
  room_.request_stop();
  wakeRoom();
  room_.join();
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    for (auto& c : arrivals_) closeSocket(c.sock);
    arrivals_.clear();
  }
  // Requests being served finish; their connections close rather than wait again.
  workers_.shutdown();
}

bool LoopbackServer::process_and_close_socket(socket_t sock) {
  int one = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
  wait(sock, {});
  return true;
}

// Any thread: sock waits in the room for its next request, with what has come of it.
void LoopbackServer::wait(int sock, std::string buf) {
  {
    std::lock_guard lock(mu_);
    if (closed_) {
      closeSocket(sock);
      return;
    }
    arrivals_.push_back({sock, std::move(buf), {}});
  }
  wakeRoom();
}

void LoopbackServer::wakeRoom() {
  const std::uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof one);
}

// A worker: serves the requests that have arrived on sock, then sends it back to wait.
void LoopbackServer::serveConnection(int sock, std::string buf) {
  connStream strm(sock, std::move(buf));
  for (;;) {
    strm.beginRequest();
    bool close = false, closed = false;
    closeAfterResponse = &close;
    bool ok = process_request(strm, false, closed, [](httplib::Request&) {});
    closeAfterResponse = nullptr;
    ok = strm.flush() && ok;
    if (!ok || close || closed) break;
    if (!readyToServe(strm.unread())) return wait(sock, strm.takeUnread());
  }
  closeSocket(sock);
}

// The room's own thread: owns every waiting connection, reads what arrives on them, and
// hands each whole request to a worker. Connections that stay silent, or send a request too
// slowly, are let go at their deadline.
void LoopbackServer::waitingRoom(std::stop_token stop) {
  std::vector<waiting> room;
  std::vector<pollfd> fds;
  while (!stop.stop_requested()) {
    const auto now = steady::now();
    {
      std::lock_guard lock(mu_);
      for (auto& c : arrivals_) {
        c.deadline = now + (c.buf.empty() ? idleTimeout : requestTimeout);
        room.push_back(std::move(c));
      }
      arrivals_.clear();
    }
    while (room.size() > maxWaiting) {
      closeSocket(room.front().sock);
      room.erase(room.begin());
    }
    fds.assign(1, pollfd{wake_.get(), POLLIN, 0});
    int timeout = -1;
    for (const auto& c : room) {
      fds.push_back({c.sock, POLLIN, 0});
      const int left = remainingMs(c.deadline);
      timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
    if (fds[0].revents) {
      std::uint64_t n;
      (void)!::read(wake_.get(), &n, sizeof n);
    }
    std::vector<waiting> still;
    for (std::size_t i = 0; i < room.size(); ++i) {
      waiting& c = room[i];
      if (fds[i + 1].revents) {
        if (!takeIn(c)) {
          closeSocket(c.sock);
          continue;
        }
        if (readyToServe(c.buf)) {
          workers_.enqueue([this, sock = c.sock, buf = std::move(c.buf)]() mutable {
            serveConnection(sock, std::move(buf));
          });
          continue;
        }
      }
      if (steady::now() >= c.deadline) {
        closeSocket(c.sock);
        continue;
      }
      still.push_back(std::move(c));
    }
    room = std::move(still);
  }
  for (auto& c : room) closeSocket(c.sock);
}

// Reads what c's socket has; false when the client has gone.
bool LoopbackServer::takeIn(waiting& c) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(c.sock, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (n == 0) return false;
    // A request has begun: it must now arrive whole within its own deadline.
    if (c.buf.empty()) c.deadline = steady::now() + requestTimeout;
    c.buf.append(buf, static_cast<std::size_t>(n));
    if (readyToServe(c.buf)) return true;
  }
}

}  // namespace qev::desktop
