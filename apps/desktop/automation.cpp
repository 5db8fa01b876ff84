#include "apps/desktop/automation.h"

#include <fcntl.h>
#include <httplib.h>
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
#include <limits>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "kernel/text.h"
#include "kernel/wire.h"

namespace qev::desktop {

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

constexpr const char* notFound = "404 page not found\n";
constexpr const char* textPlain = "text/plain; charset=utf-8";

// The driver sends short texts; no body may be larger, however it is sent.
constexpr std::size_t maxBody = 8 * 1024;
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

void endConnection(httplib::Response& res) {
  if (closeAfterResponse) *closeAfterResponse = true;
  res.set_header("Connection", "close");
}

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
    if (ec != std::errc() || ptr != v.data() + v.size() || length > maxBody) return true;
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
    const auto until = steady::now() + writeTimeout;
    std::size_t sent = 0;
    while (sent < out_.size()) {
      ssize_t n = ::send(sock_, out_.data() + sent, out_.size() - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd p{sock_, POLLOUT, 0};
        if (::poll(&p, 1, remainingMs(until)) > 0) continue;
      }
      out_.clear();
      return false;
    }
    out_.clear();
    return true;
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

// The library's server with connections served our way: every connection waits in one
// waiting room (a poll over all of them) until a request has arrived, and only then takes a
// worker; Nagle off, and each response sent whole.
class loopbackServer final : public httplib::Server {
 public:
  loopbackServer() : workers_(serverThreads), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // The library's accept loop only shows each new connection into the waiting room.
    new_task_queue = [] { return new httplib::ThreadPool(1); };
    room_ = std::jthread([this](std::stop_token stop) { waitingRoom(stop); });
  }
  // The library listens with a backlog of 5: a burst of connections beyond what its accept
  // loop has taken in would wait a second or more for the client's retry.
  void widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

  ~loopbackServer() override {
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
    ::close(wake_);
  }

 private:
  struct waiting {
    int sock;
    std::string buf;  // what has come of the next request
    steady::time_point deadline;
  };

  bool process_and_close_socket(socket_t sock) override {
    int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
    wait(sock, {});
    return true;
  }

  // Any thread: sock waits in the room for its next request, with what has come of it.
  void wait(int sock, std::string buf) {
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

  void wakeRoom() {
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
  }

  // A worker: serves the requests that have arrived on sock, then sends it back to wait.
  void serveConnection(int sock, std::string buf) {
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
  void waitingRoom(std::stop_token stop) {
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
      fds.assign(1, pollfd{wake_, POLLIN, 0});
      int timeout = -1;
      for (const auto& c : room) {
        fds.push_back({c.sock, POLLIN, 0});
        const int left = remainingMs(c.deadline);
        timeout = timeout < 0 ? left : std::min(timeout, left);
      }
      if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
      if (fds[0].revents) {
        std::uint64_t n;
        (void)!::read(wake_, &n, sizeof n);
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
  static bool takeIn(waiting& c) {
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

  httplib::ThreadPool workers_;
  int wake_;  // an eventfd: new arrivals, or stop
  std::mutex mu_;
  std::vector<waiting> arrivals_;  // guarded by mu_
  bool closed_ = false;            // guarded by mu_
  std::jthread room_;
};

// Whether the request says it carries a body.
bool hasBody(const httplib::Request& req) {
  if (req.has_header("Transfer-Encoding")) return true;
  const std::string length = req.get_header_value("Content-Length");
  return !length.empty() && length != "0";
}

void forbid(httplib::Response& res) {
  res.status = 403;
  res.set_content("forbidden\n", textPlain);
}

// Any web page in the user's browser can reach a loopback port. A driver such as curl sends
// none of Origin or Sec-Fetch-Site and names the server itself in Host; a page either sends
// Origin / Sec-Fetch-Site or reaches us under a foreign host name (DNS rebinding).
bool allowed(const httplib::Request& req, int port) {
  if (req.get_header_value_count("Host") != 1) return false;
  const std::string host = req.get_header_value("Host");
  const std::string portText = std::to_string(port);
  auto names = [&](std::string_view name) {
    return host.size() == name.size() + 1 + portText.size() && host.starts_with(name) &&
           host[name.size()] == ':' && host.ends_with(portText);
  };
  if (!names("127.0.0.1") && !names("localhost")) return false;
  if (req.has_header("Origin")) return false;
  if (req.get_header_value_count("Sec-Fetch-Site") > 1) return false;
  if (req.has_header("Sec-Fetch-Site") && req.get_header_value("Sec-Fetch-Site") != "none") {
    return false;
  }
  return true;
}

std::string rawQuery(const httplib::Request& req) {
  const std::size_t q = req.target.find('?');
  return q == std::string::npos ? std::string() : req.target.substr(q + 1);
}

std::string catalogJSON(const std::vector<CatalogHit>& entries, std::string_view q) {
  const std::string needle = kernel::Lower(q);
  nlohmann::ordered_json hits = nullptr;
  for (const auto& e : entries) {
    if (!needle.empty() && kernel::Lower(e.Name).find(needle) == std::string::npos) continue;
    if (hits.is_null()) hits = nlohmann::ordered_json::array();
    hits.push_back({{"Name", e.Name}, {"Path", e.Path}});
  }
  nlohmann::ordered_json out{{"n", entries.size()}, {"hits", std::move(hits)}};
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// body: the request's body as read (empty for methods that carry none).
void serve(const AutomationDeps& deps, int port, const httplib::Request& req,
           httplib::Response& res, const std::string& body) {
  if (!allowed(req, port)) {
    forbid(res);
    return;
  }
  const std::string& path = req.path;
  if (path == "/input") {
    if (deps.Input) deps.Input(body);
    res.status = 204;
  } else if (path == "/key") {
    if (deps.Key) deps.Key(parseKeyCode(QueryValue(rawQuery(req), "code")));
    res.status = 204;
  } else if (path == "/health") {
    res.status = 200;
    res.set_content("ok", textPlain);
  } else if (path == "/view") {
    kernel::View v = deps.LastView ? deps.LastView() : kernel::View{};
    res.status = 200;
    res.set_content(kernel::ViewJSON(v) + "\n", "application/json");
  } else if (path == "/icon") {
    Response w;
    if (deps.Icon) {
      deps.Icon(w, Request{.Method = req.method, .Path = path, .Query = rawQuery(req)});
    } else {
      w.Status = 404;
    }
    res.status = w.Status;
    std::string type = w.Header("Content-Type");
    if (type.empty()) type = "application/octet-stream";
    for (const auto& [k, v] : w.Headers) {
      if (k != "Content-Type" && k != "Content-Length") res.set_header(k.c_str(), v);
    }
    const std::string length = w.Header("Content-Length");
    std::size_t n = 0;
    if (req.method == "HEAD" && w.Body.empty() && !length.empty() &&
        std::from_chars(length.data(), length.data() + length.size(), n).ec == std::errc() &&
        n > 0) {
      // The length a GET would answer, without the body; the provider is never called for HEAD.
      res.set_content_provider(n, type.c_str(),
                               [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
    } else {
      res.set_content(std::string(w.Body.begin(), w.Body.end()), type.c_str());
    }
  } else if (path == "/catalog") {
    std::vector<CatalogHit> entries;
    if (deps.Installed) entries = deps.Installed();
    res.status = 200;
    res.set_content(catalogJSON(entries, QueryValue(rawQuery(req), "q")), "application/json");
  } else {
    res.status = 404;
    res.set_content(notFound, textPlain);
  }
}

}  // namespace

bool AutomationWanted(const char* qevE2E) {
  return qevE2E && std::string_view(qevE2E) == "1";
}

int parseKeyCode(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
  }
  long long v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  if (negative) v = -v;
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(v);
}

AutomationServer::AutomationServer(AutomationDeps deps) : deps_(std::move(deps)) {}

AutomationServer::~AutomationServer() {
  Stop();
}

bool AutomationServer::Start(const std::string& host, int port) {
  if (server_) return false;
  auto server = std::make_unique<loopbackServer>();
  // Every method the library parses reaches the same routes; HEAD is answered as GET without a
  // body. Methods it cannot parse at all get its own 400.
  const std::string any = R"([\s\S]*)";
  httplib::Server::Handler plain = [this](const httplib::Request& req, httplib::Response& res) {
    // The library reads no body for these methods; one sent anyway is not taken for the next
    // request.
    if (hasBody(req)) endConnection(res);
    serve(deps_, port_, req, res, std::string());
  };
  httplib::Server::HandlerWithContentReader withBody = [this](
                                                           const httplib::Request& req,
                                                           httplib::Response& res,
                                                           const httplib::ContentReader& content) {
    // Read here rather than by the library, so the limit holds for chunked bodies too.
    std::string body;
    bool tooLarge = false;
    auto take = [&](const char* data, std::size_t n) {
      if (body.size() + n > maxBody) {
        tooLarge = true;
        return false;
      }
      body.append(data, n);
      return true;
    };
    const bool read = req.is_multipart_form_data()
                          ? content([](const httplib::MultipartFormData&) { return true; }, take)
                          : content(take);
    if (!read) {
      res.status = tooLarge || res.status == 413 ? 413 : 400;
      res.set_content(res.status == 413 ? "body too large\n" : "bad request\n", textPlain);
      endConnection(res);
      return;
    }
    serve(deps_, port_, req, res, body);
  };
  server->Get(any, plain);
  server->Options(any, plain);
  server->Post(any, withBody);
  server->Put(any, withBody);
  server->Patch(any, withBody);
  server->Delete(any, withBody);
  server->Delete(any, plain);  // DELETE without a body
  server->set_payload_max_length(maxBody);
  // Ahead of everything: the browser check, before any body is read; then the methods that
  // have no route of their own in the library (TRACE, CONNECT, PRI).
  server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    static const std::string routed[] = {"GET",   "HEAD",   "POST",   "PUT",
                                         "PATCH", "DELETE", "OPTIONS"};
    const bool known =
        std::find(std::begin(routed), std::end(routed), req.method) != std::end(routed);
    if (allowed(req, port_) && known) return httplib::Server::HandlerResponse::Unhandled;
    if (hasBody(req)) endConnection(res);
    serve(deps_, port_, req, res, std::string());
    return httplib::Server::HandlerResponse::Handled;
  });
  // A client waiting to send a body hears at once when it would be refused.
  server->set_expect_100_continue_handler(
      [this](const httplib::Request& req, httplib::Response& res) {
        if (!allowed(req, port_)) {
          forbid(res);
          endConnection(res);
          return 403;
        }
        if (req.get_header_value<std::uint64_t>("Content-Length") > maxBody) {
          res.set_content("body too large\n", textPlain);
          endConnection(res);
          return 413;
        }
        return 100;
      });
  // Address reuse for a quick restart, but never port sharing: the library's default also sets
  // SO_REUSEPORT, which would let a second instance bind the same port and take half the
  // requests instead of failing.
  server->set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  server->set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        endConnection(res);
        res.status = 500;
        res.set_content("internal error\n", textPlain);
      });
  if (port == 0) {
    int bound = server->bind_to_any_port(host);
    if (bound <= 0) return false;
    port_ = bound;
  } else {
    if (!server->bind_to_port(host, port)) return false;
    port_ = port;
  }
  server->widenBacklog();
  server_ = std::move(server);
  listenEnded_ = false;
  thread_ = std::jthread([this] {
    server_->listen_after_bind();
    listenEnded_ = true;
  });
  return true;
}

void AutomationServer::Stop() {
  if (!server_) return;
  // stop() only takes effect once the listener runs; it starts right after the thread does.
  while (!server_->is_running() && !listenEnded_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

}  // namespace qev::desktop
