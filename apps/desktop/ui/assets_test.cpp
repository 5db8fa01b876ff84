#include "apps/desktop/ui/assets.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <functional>

#include "apps/desktop/linux/glib_ptr.h"

extern "C" GResource* qev_page_get_resource(void);

namespace qev::desktop {
namespace {

Response get(const Handler& h, std::string path, std::string method = "GET") {
  Response w;
  h(w, Request{.Method = std::move(method), .Path = std::move(path), .Query = ""});
  return w;
}

std::string body(const Response& w) {
  return std::string(w.Body.begin(), w.Body.end());
}

TEST(Assets, RootIsTheDocumentWithItsPolicy) {
  const Handler page = PageHandler();
  for (const char* path : {"/", "/index.html", ""}) {
    Response w = get(page, path);
    ASSERT_EQ(w.Status, 200) << path;
    EXPECT_EQ(w.Header("Content-Type"), "text/html");
    EXPECT_EQ(w.Header("Content-Security-Policy"), pageCSP);
    const std::string html = body(w);
    const std::size_t meta = html.find("<meta http-equiv=\"Content-Security-Policy\"");
    ASSERT_NE(meta, std::string::npos);
    // Before anything the page loads.
    EXPECT_LT(meta, html.find("<link"));
    EXPECT_LT(meta, html.find("<script"));
    EXPECT_NE(html.find("/assets/main.js"), std::string::npos);
  }
}

TEST(Assets, FilesAreServedWithTheirTypes) {
  const Handler page = PageHandler();
  Response js = get(page, "/assets/main.js");
  EXPECT_EQ(js.Status, 200);
  EXPECT_EQ(js.Header("Content-Type"), "text/javascript");
  EXPECT_NE(body(js).find("import"), std::string::npos);
  EXPECT_EQ(js.Header("Content-Security-Policy"), "");
  Response css = get(page, "/style.css");
  EXPECT_EQ(css.Status, 200);
  EXPECT_EQ(css.Header("Content-Type"), "text/css");
}

TEST(Assets, WhatThePageDoesNotShipIs404) {
  const Handler page = PageHandler();
  for (const char* path :
       {"/nope", "/assets", "/assets/", "/../index.html", "/assets/../index.html", "/package.json",
        "/package-lock.json", "/dev/harness.html", "/test/page.test.js", "/test-support/fixture.js",
        "/node_modules/jsdom/package.json", "//index.html", "/index.html/"}) {
    EXPECT_EQ(get(page, path).Status, 404) << path;
  }
}

TEST(Assets, IconPathGoesToTheIconService) {
  // The icon service alone refuses methods other than GET and HEAD.
  EXPECT_EQ(get(PageHandler(), "/icon", "POST").Status, 405);
  EXPECT_EQ(get(PageHandler(), "/index.html", "POST").Status, 200);
}

TEST(Assets, EveryEmbeddedFileHasAKnownType) {
  std::function<void(const std::string&)> walk = [&](const std::string& dir) {
    Strv names(g_resource_enumerate_children(qev_page_get_resource(), dir.c_str(),
                                             G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
    ASSERT_NE(names, nullptr) << dir;
    for (char** n = names.get(); *n; ++n) {
      const std::string name = dir + *n;
      if (name.back() == '/') {
        walk(name);
      } else {
        EXPECT_NE(MimeType(name), "application/octet-stream") << name;
      }
    }
  };
  walk("/qev/app/");
}

TEST(Assets, MimeTypes) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/style.css", "text/css"},
      {"/assets/a.js", "text/javascript"},
      {"/a.SVG", "image/svg+xml"},
      {"/f.woff2", "font/woff2"},
      {"/x", "application/octet-stream"},
      {"/a.b/c", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(MimeType(path), type) << path;
}

TEST(Assets, PolicyGoesFirstIntoTheHead) {
  const std::string meta = std::string("<meta http-equiv=\"Content-Security-Policy\" content=\"") +
                           std::string(pageCSP) + "\" />";
  EXPECT_EQ(WithCSP("<html><head><title>x</title></head></html>"),
            "<html><head>" + meta + "<title>x</title></head></html>");
  EXPECT_EQ(WithCSP("<HEAD lang=\"en\"><link>"), "<HEAD lang=\"en\">" + meta + "<link>");
  EXPECT_EQ(WithCSP("<header><head>"), "<header><head>" + meta);
  EXPECT_EQ(WithCSP("<body>no head</body>"), "<body>no head</body>");
}

}  // namespace
}  // namespace qev::desktop
