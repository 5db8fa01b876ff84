#include "apps/desktop/automation.h"

#include <httplib.h>

#include <charconv>
#include <chrono>
#include <limits>

#include <nlohmann/json.hpp>

#include "kernel/text.h"
#include "kernel/wire.h"

namespace qev::desktop {

namespace {

constexpr const char* notFound = "404 page not found\n";
constexpr const char* textPlain = "text/plain; charset=utf-8";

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

void serve(const AutomationDeps& deps, int port, const httplib::Request& req,
           httplib::Response& res) {
  if (!allowed(req, port)) {
    res.status = 403;
    res.set_content("forbidden\n", textPlain);
    return;
  }
  const std::string& path = req.path;
  if (path == "/input") {
    if (deps.Input) deps.Input(req.body);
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
    for (const auto& [k, v] : w.Headers) {
      if (k != "Content-Type" && k != "Content-Length") res.set_header(k.c_str(), v);
    }
    res.set_content(std::string(w.Body.begin(), w.Body.end()),
                    type.empty() ? "application/octet-stream" : type.c_str());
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
  auto server = std::make_unique<httplib::Server>();
  // Every method reaches the same routes; HEAD is answered as GET without a body.
  const std::string any = R"([\s\S]*)";
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    serve(deps_, port_, req, res);
  };
  server->Get(any, handler);
  server->Post(any, handler);
  server->Put(any, handler);
  server->Patch(any, handler);
  server->Delete(any, handler);
  server->Options(any, handler);
  // Address reuse for a quick restart, but never port sharing: the library's default also sets
  // SO_REUSEPORT, which would let a second instance bind the same port and take half the
  // requests instead of failing.
  server->set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  server->set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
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
