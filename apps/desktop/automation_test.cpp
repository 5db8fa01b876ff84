#include "apps/desktop/automation.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

#include "kernel/wire.h"

namespace qev::desktop {
namespace {

std::string hexSize(std::size_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%zx", n);
  return buf;
}

class AutomationTest : public ::testing::Test {
 protected:
  AutomationTest() {
    view.Query = "2+3";
    view.Generation = 7;
    view.Rows.push_back(kernel::Row{.ID = "calc:2+3", .Title = "5"});
  }

  void SetUp() override {
    server = std::make_unique<AutomationServer>(deps());
    ASSERT_TRUE(server->Start("127.0.0.1", 0));
    port = server->Port();
    client = std::make_unique<httplib::Client>("127.0.0.1", port);
  }

  AutomationDeps deps() {
    return AutomationDeps{
        .Input =
            [this](std::string text) {
              std::lock_guard lock(mu);
              inputs.push_back(std::move(text));
            },
        .Key =
            [this](int code) {
              std::lock_guard lock(mu);
              keys.push_back(code);
            },
        .LastView = [this] { return view; },
        .Icon =
            [this](Response& w, const Request& r) {
              std::lock_guard lock(mu);
              iconRequests.push_back(r);
              // As the icon service answers: HEAD has the headers of GET and no body.
              w.Status = 200;
              w.Headers = {{"Content-Type", "image/png"},
                           {"Cache-Control", "max-age=1"},
                           {"Content-Length", "4"}};
              if (r.Method != "HEAD") w.Body = {0x89, 'P', 'N', 'G'};
            },
        .Installed =
            [] {
              return std::vector<CatalogHit>{{"Editor", "/apps/editor.desktop"},
                                             {"Terminal", "/apps/term.desktop"},
                                             {"ÉDITEUR", "/apps/editeur.desktop"}};
            },
    };
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port); }

  std::mutex mu;
  std::vector<std::string> inputs;
  std::vector<int> keys;
  std::vector<Request> iconRequests;
  kernel::View view;
  std::unique_ptr<AutomationServer> server;
  int port = 0;
  std::unique_ptr<httplib::Client> client;
};

TEST_F(AutomationTest, InputPostsTheWholeBody) {
  auto res = client->Post("/input", "2+3 é", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 204);
  EXPECT_EQ(res->body, "");
  res = client->Post("/input", "", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 204);
  std::lock_guard lock(mu);
  EXPECT_EQ(inputs, (std::vector<std::string>{"2+3 é", ""}));
}

TEST_F(AutomationTest, KeyTakesTheFirstCodeAndFallsBackToEnter) {
  for (const char* target :
       {"/key?code=3", "/key", "/key?code=abc", "/key?code=1&code=2", "/key?code=-1",
        "/key?code=99999999999", "/key?x=4&code=4", "/key?code=%32"}) {
    auto res = client->Get(target);
    ASSERT_TRUE(res) << target;
    EXPECT_EQ(res->status, 204) << target;
  }
  std::lock_guard lock(mu);
  EXPECT_EQ(keys, (std::vector<int>{3, 0, 0, 1, -1, 0, 4, 2}));
}

TEST_F(AutomationTest, HealthAndView) {
  auto res = client->Get("/health");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "ok");

  res = client->Get("/view");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(res->body, kernel::ViewJSON(view) + "\n");
}

TEST_F(AutomationTest, IconGoesToTheIconServiceWithRawQuery) {
  auto res = client->Get("/icon?kind=file&ref=%2Fa%20b.desktop");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(res->get_header_value("Cache-Control"), "max-age=1");
  EXPECT_EQ(res->body, std::string("\x89PNG"));
  std::lock_guard lock(mu);
  ASSERT_EQ(iconRequests.size(), 1u);
  EXPECT_EQ(iconRequests[0].Method, "GET");
  EXPECT_EQ(iconRequests[0].Path, "/icon");
  EXPECT_EQ(iconRequests[0].Query, "kind=file&ref=%2Fa%20b.desktop");
}

TEST_F(AutomationTest, HeadOnIconCarriesTheLengthOfGet) {
  auto res = client->Head("/icon?ref=%2Fa.png");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Length"), "4");
  EXPECT_EQ(res->get_header_value_count("Content-Length"), 1u);
  EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(res->body, "");
  // The connection stays usable: no body was sent after the headers.
  auto get = client->Get("/icon?ref=%2Fa.png");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->body, std::string("\x89PNG"));
}

TEST_F(AutomationTest, CatalogCountsAllAndFiltersByName) {
  const std::string everything =
      R"({"n":3,"hits":[{"Name":"Editor","Path":"/apps/editor.desktop"},)"
      R"({"Name":"Terminal","Path":"/apps/term.desktop"},)"
      R"({"Name":"ÉDITEUR","Path":"/apps/editeur.desktop"}]})";
  struct Case {
    const char* target;
    std::string body;
  };
  const Case cases[] = {
      {"/catalog", everything},
      {"/catalog?q=", everything},
      {"/catalog?q=EDIT", R"({"n":3,"hits":[{"Name":"Editor","Path":"/apps/editor.desktop"}]})"},
      {"/catalog?q=%C3%A9dit",
       R"({"n":3,"hits":[{"Name":"ÉDITEUR","Path":"/apps/editeur.desktop"}]})"},
      {"/catalog?q=zzz", R"({"n":3,"hits":null})"},
  };
  for (const auto& c : cases) {
    auto res = client->Get(c.target);
    ASSERT_TRUE(res) << c.target;
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(res->body, c.body + "\n") << c.target;
  }
}

TEST(Automation, CatalogWithoutACatalogIsEmpty) {
  AutomationServer server(AutomationDeps{});
  ASSERT_TRUE(server.Start("127.0.0.1", 0));
  httplib::Client client("127.0.0.1", server.Port());
  auto res = client.Get("/catalog");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "{\"n\":0,\"hits\":null}\n");
  res = client.Get("/view");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, kernel::ViewJSON(kernel::View{}) + "\n");
}

TEST_F(AutomationTest, OtherPathsAre404AndEveryMethodIsRouted) {
  for (const char* path : {"/", "/nope", "/health/", "/HEALTH", "/view/x", "/icons"}) {
    auto res = client->Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
  }
  auto put = client->Put("/health", "", "text/plain");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 200);
  auto del = client->Delete("/input");
  ASSERT_TRUE(del);
  EXPECT_EQ(del->status, 204);
  auto head = client->Head("/health");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  auto options = client->Options("/nope");
  ASSERT_TRUE(options);
  EXPECT_EQ(options->status, 404);
  std::lock_guard lock(mu);
  EXPECT_EQ(inputs, (std::vector<std::string>{""}));
}

TEST_F(AutomationTest, BrowserShapedRequestsAreForbidden) {
  const std::string p = std::to_string(port);
  struct Case {
    httplib::Headers headers;
    int status;
  };
  const Case cases[] = {
      {{}, 204},
      {{{"Host", "localhost:" + p}}, 204},
      {{{"Host", "evil.example:" + p}}, 403},
      {{{"Host", "127.0.0.1"}}, 403},
      {{{"Host", "localhost"}}, 403},
      {{{"Host", "127.0.0.1:1"}}, 403},
      {{{"Host", "LOCALHOST:" + p}}, 403},
      {{{"Host", "127.0.0.1:" + p}, {"Host", "evil.example"}}, 403},
      {{{"Origin", "http://evil.example"}}, 403},
      {{{"Origin", "null"}}, 403},
      {{{"Origin", "http://127.0.0.1:" + p}}, 403},
      {{{"Sec-Fetch-Site", "cross-site"}}, 403},
      {{{"Sec-Fetch-Site", "same-origin"}}, 403},
      {{{"Sec-Fetch-Site", "none"}}, 204},
  };
  int allowed = 0;
  for (const auto& c : cases) {
    auto res = client->Post("/input", c.headers, "x", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << (c.headers.empty() ? "" : c.headers.begin()->second);
    if (c.status == 204) ++allowed;
  }
  // Every route is behind the same check, and a refused request has no effect.
  auto res = client->Get("/view", {{"Origin", "http://evil.example"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  EXPECT_EQ(res->body.find("2+3"), std::string::npos);
  std::lock_guard lock(mu);
  EXPECT_EQ(static_cast<int>(inputs.size()), allowed);
}

// A raw connection to the server, for requests the client library will not send.
class rawConn {
 public:
  explicit rawConn(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~rawConn() { ::close(fd_); }
  rawConn(const rawConn&) = delete;
  rawConn& operator=(const rawConn&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  bool send(std::string_view data) {
    return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
  }
  // What arrives until the server closes the connection or nothing comes for a second.
  std::string receive() {
    std::string out;
    char buf[4096];
    pollfd p{fd_, POLLIN, 0};
    while (::poll(&p, 1, 1000) > 0) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  // Whether the server closes the connection within limit (after whatever it answers).
  bool closedWithin(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    char buf[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n == 0) return true;
      if (n < 0) return false;
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

TEST_F(AutomationTest, EveryParsedMethodIsAnsweredAndForbiddenFirst) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n";
  struct Case {
    std::string request;
    std::string statusLine;
  } cases[] = {
      {"TRACE /health HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 200 OK"},
      {"CONNECT /health HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 200 OK"},
      {"TRACE /nope HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 404 Not Found"},
      {"TRACE /key?code=4 HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 204 No Content"},
      {"TRACE /health HTTP/1.1\r\n" + host + "Origin: http://evil.example\r\n\r\n",
       "HTTP/1.1 403 Forbidden"},
      {"CONNECT /key?code=3 HTTP/1.1\r\nHost: evil.example:" + std::to_string(port) + "\r\n\r\n",
       "HTTP/1.1 403 Forbidden"},
      // Refused before the body is read.
      {"POST /input HTTP/1.1\r\n" + host +
           "Origin: null\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       "HTTP/1.1 403 Forbidden"},
      // A method the library cannot parse keeps its own answer.
      {"BREW /health HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& c : cases) {
    rawConn conn(port);
    ASSERT_TRUE(conn.connected());
    ASSERT_TRUE(conn.send(c.request));
    const std::string answer = conn.receive();
    EXPECT_TRUE(answer.starts_with(c.statusLine + "\r\n")) << c.request << "\n" << answer;
  }
  std::lock_guard lock(mu);
  EXPECT_EQ(keys, std::vector<int>{4});
  EXPECT_TRUE(inputs.empty());
}

TEST_F(AutomationTest, EveryBodyIsLimitedTo8KB) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n";
  auto chunked = [&](std::size_t size) {
    std::string req = "POST /input HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n";
    for (std::size_t sent = 0; sent < size; sent += 1024) {
      const std::size_t n = std::min<std::size_t>(1024, size - sent);
      req += hexSize(n) + "\r\n" + std::string(n, 'q') + "\r\n";
    }
    return req + "0\r\n\r\n";
  };
  struct Case {
    std::string request;
    std::string statusLine;
  } cases[] = {
      {chunked(8 * 1024), "HTTP/1.1 204 No Content"},
      {chunked(8 * 1024 + 1), "HTTP/1.1 413 Payload Too Large"},
      {chunked(1024 * 1024), "HTTP/1.1 413 Payload Too Large"},
      {"POST /input HTTP/1.1\r\n" + host + "Content-Length: 8193\r\n\r\n" + std::string(8193, 'q'),
       "HTTP/1.1 413 Payload Too Large"},
      {"PUT /input HTTP/1.1\r\n" + host + "Content-Length: 3\r\n\r\nabc",
       "HTTP/1.1 204 No Content"},
  };
  for (const auto& c : cases) {
    rawConn conn(port);
    ASSERT_TRUE(conn.connected());
    conn.send(c.request);  // the server may stop reading part-way
    const std::string answer = conn.receive();
    EXPECT_TRUE(answer.starts_with(c.statusLine + "\r\n")) << c.request.size() << "\n" << answer;
  }
  std::lock_guard lock(mu);
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0], std::string(8 * 1024, 'q'));
  EXPECT_EQ(inputs[1], "abc");
}

TEST_F(AutomationTest, IdleAndSlowClientsDoNotHoldUpOthers) {
  // Connections that send nothing, ones that stop half-way through their headers, and ones
  // whose body has not come yet: many more than the server has workers.
  std::vector<std::unique_ptr<rawConn>> waiting;
  for (int i = 0; i < 60; ++i) {
    waiting.push_back(std::make_unique<rawConn>(port));
    ASSERT_TRUE(waiting.back()->connected());
    if (i % 3 == 1) waiting.back()->send("GET /health HTTP/1.1\r\nHo");
    if (i % 3 == 2) {
      waiting.back()->send("POST /input HTTP/1.1\r\nHost: " + host() +
                           "\r\nContent-Length: 5\r\n\r\nab");
    }
  }
  httplib::Client quick("127.0.0.1", port);
  quick.set_connection_timeout(2);
  quick.set_read_timeout(2);
  for (int i = 0; i < 3; ++i) {
    auto res = quick.Get("/health");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "ok");
  }
  // Answered while every one of them still waits: none had to be let go first.
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    pollfd p{waiting[i]->fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "connection " << i << " was let go first";
  }
  // A body that completes later is still served, and the rest are let go in the end.
  waiting[2]->send("cde");
  EXPECT_TRUE(waiting[2]->receive().starts_with("HTTP/1.1 204 No Content\r\n"));
  for (auto& c : waiting) EXPECT_TRUE(c->closedWithin(std::chrono::seconds(6)));
  std::lock_guard lock(mu);
  EXPECT_EQ(inputs, std::vector<std::string>{"abcde"});
}

TEST_F(AutomationTest, ATakenPortFailsToStartQuietly) {
  AutomationServer second(deps());
  EXPECT_FALSE(second.Start("127.0.0.1", port));
  auto res = client->Get("/health");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST(Automation, OnlyExactlyOneSwitchesItOn) {
  EXPECT_TRUE(AutomationWanted("1"));
  for (const char* v : {"", "0", "true", "01", "1 ", " 1", "yes"}) {
    EXPECT_FALSE(AutomationWanted(v)) << v;
  }
  EXPECT_FALSE(AutomationWanted(nullptr));
}

TEST(Automation, KeyCodeParsing) {
  const std::pair<const char*, int> cases[] = {
      {"0", 0},          {"4", 4},
      {"+2", 2},         {"-3", -3},
      {"", 0},           {"x", 0},
      {"1x", 0},         {" 1", 0},
      {"1.0", 0},        {"-", 0},
      {"007", 7},        {"2147483647", 2147483647},
      {"2147483648", 0}, {"-2147483648", -2147483647 - 1},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parseKeyCode(text), want) << text;
}

}  // namespace
}  // namespace qev::desktop
