#include "apps/desktop/automation.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>

#include "kernel/wire.h"

namespace qev::desktop {
namespace {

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
              w.Status = 200;
              w.Headers = {{"Content-Type", "image/png"}, {"Cache-Control", "max-age=1"}};
              w.Body = {0x89, 'P', 'N', 'G'};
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
