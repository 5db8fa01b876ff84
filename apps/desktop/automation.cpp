#include "apps/desktop/automation.h"

#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/desktop/loopback_server.h"
#include "kernel/text.h"
#include "kernel/wire.h"

namespace qev::desktop {

namespace {

constexpr const char* notFound = "404 page not found\n";
constexpr const char* textPlain = "text/plain; charset=utf-8";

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
  auto server = std::make_unique<LoopbackServer>();
  route(*server);
  // Address reuse for a quick restart, but never port sharing: the library's default also sets
  // SO_REUSEPORT, which would let a second instance bind the same port and take half the
  // requests instead of failing.
  server->set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  if (port == 0) {
    int bound = server->bind_to_any_port(host);
    if (bound <= 0) return false;
    port_ = bound;
  } else {
    if (!server->bind_to_port(host, port)) return false;
    port_ = port;
  }
  server->WidenBacklog();
  server_ = std::move(server);
  listenEnded_ = false;
  thread_ = std::jthread([this] {
    server_->listen_after_bind();
    listenEnded_ = true;
  });
  return true;
}

void AutomationServer::route(httplib::Server& server) {
  // Every method the library parses reaches the same routes; HEAD is answered as GET without a
  // body. Methods it cannot parse at all get its own 400.
  const std::string any = R"([\s\S]*)";
  httplib::Server::Handler plain = [this](const httplib::Request& req, httplib::Response& res) {
    // The library reads no body for these methods; one sent anyway is not taken for the next
    // request.
    if (hasBody(req)) EndConnection(res);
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
      if (body.size() + n > maxRequestBody) {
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
      EndConnection(res);
      return;
    }
    serve(deps_, port_, req, res, body);
  };
  server.Get(any, plain);
  server.Options(any, plain);
  server.Post(any, withBody);
  server.Put(any, withBody);
  server.Patch(any, withBody);
  server.Delete(any, withBody);
  server.Delete(any, plain);  // DELETE without a body
  server.set_payload_max_length(maxRequestBody);
  // Ahead of everything: the browser check, before any body is read; then the methods that
  // have no route of their own in the library (TRACE, CONNECT, PRI).
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    static const std::string routed[] = {"GET",   "HEAD",   "POST",   "PUT",
                                         "PATCH", "DELETE", "OPTIONS"};
    const bool known =
        std::find(std::begin(routed), std::end(routed), req.method) != std::end(routed);
    if (allowed(req, port_) && known) return httplib::Server::HandlerResponse::Unhandled;
    if (hasBody(req)) EndConnection(res);
    serve(deps_, port_, req, res, std::string());
    return httplib::Server::HandlerResponse::Handled;
  });
  // A client waiting to send a body hears at once when it would be refused.
  server.set_expect_100_continue_handler(
      [this](const httplib::Request& req, httplib::Response& res) {
        if (!allowed(req, port_)) {
          forbid(res);
          EndConnection(res);
          return 403;
        }
        if (req.get_header_value<std::uint64_t>("Content-Length") > maxRequestBody) {
          res.set_content("body too large\n", textPlain);
          EndConnection(res);
          return 413;
        }
        return 100;
      });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        EndConnection(res);
        res.status = 500;
        res.set_content("internal error\n", textPlain);
      });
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
