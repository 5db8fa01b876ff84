#include "apps/desktop/automation.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>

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
// whole within requestTimeout; so idle or slow clients hold a thread only briefly.
constexpr auto idleTimeout = 500ms;
constexpr auto requestTimeout = 2s;
constexpr auto writeTimeout = 5s;
constexpr std::size_t requestsPerConnection = 100;
// More threads than a handful of idle clients can take.
constexpr std::size_t serverThreads = 16;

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

// One connection's stream: reads through a buffer within the current request's deadline, and
// collects what a response writes so that headers and body leave in one send. Pending output
// goes out before any wait for input (an interim "100 Continue" must reach the client).
class connStream final : public httplib::Stream {
 public:
  explicit connStream(int sock) : sock_(sock) {}

  // Waits up to limit for the next request's first byte, checking stop now and then; false
  // when none came or the peer closed.
  template <class Stop>
  bool awaitRequest(std::chrono::milliseconds limit, Stop stop) {
    if (in_ < inEnd_) return true;
    const auto until = steady::now() + limit;
    while (!stop()) {
      const int slice = std::min(remainingMs(until), 50);
      pollfd p{sock_, POLLIN, 0};
      int r = ::poll(&p, 1, slice);
      if (r < 0 && errno != EINTR) return false;
      if (r > 0) return fill();
      if (steady::now() >= until) return false;
    }
    return false;
  }
  void beginRequest() { deadline_ = steady::now() + requestTimeout; }

  bool is_readable() const override { return in_ < inEnd_; }
  bool is_writable() const override { return true; }

  ssize_t read(char* ptr, size_t size) override {
    if (in_ == inEnd_) {
      if (!flush() || !waitReadable() || !fill()) return -1;
    }
    const std::size_t n = std::min(size, inEnd_ - in_);
    std::copy_n(buf_ + in_, n, ptr);
    in_ += n;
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
  bool waitReadable() {
    for (;;) {
      pollfd p{sock_, POLLIN, 0};
      int r = ::poll(&p, 1, remainingMs(deadline_));
      if (r > 0) return true;
      if (r < 0 && errno == EINTR) continue;
      return false;
    }
  }
  bool fill() {
    for (;;) {
      ssize_t n = ::recv(sock_, buf_, sizeof buf_, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      in_ = 0;
      inEnd_ = static_cast<std::size_t>(n);
      return true;
    }
  }

  int sock_;
  char buf_[4096];
  std::size_t in_ = 0, inEnd_ = 0;
  std::string out_;
  steady::time_point deadline_ = steady::now() + requestTimeout;
};

// The library's server with connections served our way: short waits for idle and slow
// clients, Nagle off, and each response sent whole.
class loopbackServer final : public httplib::Server {
 public:
  loopbackServer() {
    new_task_queue = [] { return new httplib::ThreadPool(serverThreads); };
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    connStream strm(sock);
    auto stopping = [this] { return svr_sock_ == INVALID_SOCKET; };
    bool ok = true;
    for (std::size_t served = 0; ok && served < requestsPerConnection; ++served) {
      if (!strm.awaitRequest(idleTimeout, stopping)) break;
      strm.beginRequest();
      bool close = false, closed = false;
      closeAfterResponse = &close;
      ok = process_request(strm, served + 1 == requestsPerConnection, closed,
                           [](httplib::Request&) {});
      closeAfterResponse = nullptr;
      ok = strm.flush() && ok;
      if (close || closed) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }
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
