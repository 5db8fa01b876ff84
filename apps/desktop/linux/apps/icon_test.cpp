#include "apps/desktop/linux/apps/icon.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/desktop/test_util.h"

namespace qev::desktop {
namespace {

using testing::TempDir;

Bytes bytesOf(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

std::string sizeText(IconSize size) {
  return std::to_string(size.Size) + "@" + std::to_string(size.Scale);
}

// Renderers that answer from fixed tables and count their calls. The theme has the names in
// themed; a symbolic request is recorded with a "~".
struct StubIcons {
  std::map<std::string, Bytes> files;
  std::map<std::string, Bytes> apps;
  std::map<std::string, Bytes> themed;
  std::vector<std::string> calls;
  std::mutex mu;

  IconRenderers renderers() {
    return IconRenderers{
        .File =
            [this](const std::string& path, IconSize size) {
              std::lock_guard lock(mu);
              calls.push_back("file " + path + " " + sizeText(size));
              auto it = files.find(path);
              return it == files.end() ? Bytes{} : it->second;
            },
        .App =
            [this](const std::string& id, IconSize size) {
              std::lock_guard lock(mu);
              calls.push_back("app " + id + " " + sizeText(size));
              auto it = apps.find(id);
              return it == apps.end() ? Bytes{} : it->second;
            },
        .Themed =
            [this](std::span<const std::string_view> names, IconSize size, bool symbolic) {
              std::lock_guard lock(mu);
              std::string call = symbolic ? "themed~" : "themed";
              for (auto n : names) call += " " + std::string(n);
              calls.push_back(call + " " + sizeText(size));
              for (auto n : names) {
                if (auto it = themed.find(std::string(n)); it != themed.end()) return it->second;
              }
              return Bytes{};
            },
    };
  }
};

Response get(IconService& s, std::string query, std::string method = "GET") {
  Response w;
  s.Serve(w, Request{.Method = std::move(method), .Path = "/icon", .Query = std::move(query)});
  return w;
}

std::string body(const Response& w) {
  return std::string(w.Body.begin(), w.Body.end());
}

TEST(ParseIconKind, Table) {
  struct Case {
    std::string text;
    int kind;
  } cases[] = {
      {"", 2},    {"   ", 2},    {"2", 2},        {"file", 2},        {" FILE ", 2},
      {"3", 3},   {"bundle", 3}, {"Bundle\t", 3}, {" 3 ", 3},         {"0", 0},
      {"1", 1},   {"5", 5},      {"symbol", 1},   {" Symbol ", 1},    {"symbols", 2},
      {"-4", -4}, {"+7", 7},     {" 5", 2},       {"5 ", 2},          {"abc", 2},
      {"1.5", 2}, {"+-3", 2},    {"0x3", 2},      {"99999999999", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(parseIconKind(c.text), c.kind) << "'" << c.text << "'";
}

TEST(QueryValue, FirstDecodedValueOfTheKey) {
  struct Case {
    std::string query, key, want;
  } cases[] = {
      {"kind=2&ref=%2Ftmp%2Fa+b.png", "ref", "/tmp/a b.png"},
      {"ref=one&ref=two", "ref", "one"},
      {"ref=bad%zz&ref=good", "ref", "good"},
      {"ref=a;b&ref=c", "ref", "c"},
      {"kind", "kind", ""},
      {"r%65f=x", "ref", "x"},
      {"", "ref", ""},
      {"other=1", "ref", ""},
      {"ref=%", "ref", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QueryValue(c.query, c.key), c.want) << c.query;
  }
}

TEST(ReadImageFile, QualifyingFilesOnly) {
  TempDir dir;
  const std::string exact(2 * 1024 * 1024, 'p');
  testing::writeFile(dir / "exact.png", exact);
  testing::writeFile(dir / "over.png", exact + "p");
  testing::writeFile(dir / "empty.png", "");
  testing::writeFile(dir / "upper.JPEG", "jpeg");
  testing::writeFile(dir / "note.txt", "text");
  testing::writeFile(dir / "noext", "data");
  std::filesystem::create_directory(dir / "folder.png");
  std::filesystem::create_directory(dir / "a.png");
  testing::writeFile(dir / "a.png/b", "inner");
  std::filesystem::create_symlink(dir / "upper.JPEG", dir / "link.gif");
  std::filesystem::create_symlink("/dev/zero", dir / "zero.png");
  std::filesystem::create_symlink(dir / "gone.png", dir / "dangling.png");
  ASSERT_EQ(::mkfifo((dir / "pipe.webp").c_str(), 0600), 0);

  EXPECT_EQ(readImageFile(dir / "exact.png").size(), exact.size());
  EXPECT_EQ(readImageFile(dir / "upper.JPEG"), bytesOf("jpeg"));
  EXPECT_EQ(readImageFile(dir / "link.gif"), bytesOf("jpeg"));
  for (const std::string& path :
       {dir / "over.png", dir / "empty.png", dir / "note.txt", dir / "noext", dir / "folder.png",
        dir / "a.png/b", dir / "missing.png", dir / "pipe.webp", dir / "zero.png",
        dir / "dangling.png"}) {
    EXPECT_TRUE(readImageFile(path).empty()) << path;
  }
  // Relative to the current folder: never.
  std::error_code ec;
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  EXPECT_TRUE(readImageFile("upper.JPEG").empty());
  std::filesystem::current_path(old, ec);
}

TEST(ParseIconSize, DefaultsAndBounds) {
  struct Case {
    std::string size, scale;
    IconSize want;
  } cases[] = {
      {"", "", {64, 1}},       {"28", "2", {28, 2}},    {" 20 ", "3", {20, 3}},
      {"0", "0", {8, 1}},      {"-5", "-1", {8, 1}},    {"100000", "9", {256, 4}},
      {"12px", "2x", {64, 1}}, {"1.5", "1.5", {64, 1}}, {"99999999999", "2", {64, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseIconSize(c.size, c.scale), c.want) << "'" << c.size << "' '" << c.scale << "'";
  }
}

// Symbols are drawn from the theme by the table's names, in one colour; kinds 1 and 5 draw
// the same picture, and every size and scale is a picture of its own.
TEST(ServeIcon, SymbolsComeFromTheThemeByTheTablesNames) {
  StubIcons stub;
  stub.themed["system-lock-screen-symbolic"] = bytesOf("LOCK");
  stub.themed["starred"] = bytesOf("STAR");
  IconService s(stub.renderers());

  EXPECT_EQ(body(get(s, "kind=symbol&ref=lock.fill&size=14&scale=2")), "LOCK");
  EXPECT_EQ(stub.calls, (std::vector<std::string>{
                            "themed~ system-lock-screen-symbolic changes-prevent-symbolic 14@2"}));
  for (std::string kind : {"1", "5", "symbol"}) {
    EXPECT_EQ(body(get(s, "kind=" + kind + "&ref=lock.fill&size=14&scale=2")), "LOCK") << kind;
  }
  EXPECT_EQ(stub.calls.size(), 1u);
  EXPECT_EQ(s.Cached(), 1u);

  EXPECT_EQ(body(get(s, "kind=5&ref=lock.fill&size=14")), "LOCK");
  EXPECT_EQ(body(get(s, "kind=5&ref=lock.fill&size=900&scale=7")), "LOCK");
  EXPECT_EQ(stub.calls.back(),
            "themed~ system-lock-screen-symbolic changes-prevent-symbolic 256@4");
  EXPECT_EQ(s.Cached(), 3u);

  // A name the table does not know is asked of the theme as it is.
  EXPECT_EQ(body(get(s, "kind=1&ref=starred")), "STAR");
  EXPECT_EQ(stub.calls.back(), "themed~ starred 64@1");
  EXPECT_EQ(get(s, "kind=1&ref=no.such.symbol").Status, 404);
}

// Another platform's applications are drawn from the theme's icon of their counterpart before
// anything looks for a desktop file of that name.
TEST(ServeIcon, BundleIdentifiersTheTableKnowsComeFromTheTheme) {
  StubIcons stub;
  stub.themed["accessories-calculator"] = bytesOf("CALC");
  stub.apps["org.example.App"] = bytesOf("APP");
  IconService s(stub.renderers());

  EXPECT_EQ(body(get(s, "kind=bundle&ref=com.apple.calculator&size=28&scale=2")), "CALC");
  ASSERT_EQ(stub.calls.size(), 1u);
  EXPECT_TRUE(stub.calls[0].starts_with("themed org.gnome.Calculator accessories-calculator "))
      << stub.calls[0];
  EXPECT_TRUE(stub.calls[0].ends_with(" 28@2")) << stub.calls[0];

  stub.calls.clear();
  EXPECT_EQ(body(get(s, "kind=3&ref=org.example.App&size=28&scale=2")), "APP");
  EXPECT_EQ(stub.calls, (std::vector<std::string>{"app org.example.App 28@2"}));

  // Known, but the theme has none of its names: a desktop file is the last chance.
  stub.themed.clear();
  stub.calls.clear();
  EXPECT_EQ(get(s, "kind=3&ref=COM.APPLE.CALCULATOR").Status, 404);
  ASSERT_EQ(stub.calls.size(), 2u);
  EXPECT_EQ(stub.calls[1], "app COM.APPLE.CALCULATOR 64@1");
}

TEST(ServeIcon, MethodsOtherThanGetAndHeadAre405WithoutBody) {
  StubIcons stub;
  stub.files["/x.png"] = bytesOf("PNG");
  IconService s(stub.renderers());
  for (std::string method : {"POST", "PUT", "DELETE", "OPTIONS", "get"}) {
    Response w = get(s, "ref=/x.png", method);
    EXPECT_EQ(w.Status, 405) << method;
    EXPECT_TRUE(w.Body.empty()) << method;
  }
  EXPECT_TRUE(stub.calls.empty());
}

TEST(ServeIcon, AnswersAndHeaders) {
  StubIcons stub;
  stub.files["/a/file.txt"] = bytesOf("FILEPNG");
  stub.apps["org.example.App"] = bytesOf("APPPNG");
  IconService s(stub.renderers());

  struct Case {
    std::string query;
    int status;
    std::string body;
  } cases[] = {
      {"kind=2&ref=/a/file.txt", 200, "FILEPNG"},
      {"ref=%20/a/file.txt%09", 200, "FILEPNG"},  // trimmed
      {"kind=file&ref=/a/file.txt", 200, "FILEPNG"},
      {"kind=nonsense&ref=/a/file.txt", 200, "FILEPNG"},
      {"kind=4&ref=/a/file.txt", 200, "FILEPNG"},
      {"kind=bundle&ref=org.example.App", 200, "APPPNG"},
      {"kind=3&ref=org.example.App", 200, "APPPNG"},
      {"kind=bundle&ref=com.apple.Safari", 404, "404 page not found"},
      {"kind=3&ref=/a/file.txt", 404, "404 page not found"},
      {"kind=2&ref=/a/missing.txt", 404, "404 page not found"},
      {"kind=0&ref=/a/file.txt", 404, "404 page not found"},
      {"kind=1&ref=/a/file.txt", 404, "404 page not found"},
      {"kind=5&ref=/a/file.txt", 404, "404 page not found"},
      {"kind=2&ref=%20%20%20", 404, "404 page not found"},
      {"kind=2", 404, "404 page not found"},
  };
  for (const auto& c : cases) {
    Response w = get(s, c.query);
    EXPECT_EQ(w.Status, c.status) << c.query;
    EXPECT_EQ(body(w), c.body) << c.query;
    if (c.status == 200) {
      EXPECT_EQ(w.Header("Content-Type"), "image/png") << c.query;
      EXPECT_EQ(w.Header("Cache-Control"), "public, max-age=86400") << c.query;
      EXPECT_EQ(w.Header("Content-Length"), std::to_string(c.body.size())) << c.query;
    }
  }

  Response head = get(s, "ref=/a/file.txt", "HEAD");
  EXPECT_EQ(head.Status, 200);
  EXPECT_TRUE(head.Body.empty());
  EXPECT_EQ(head.Header("Content-Type"), "image/png");
  EXPECT_EQ(head.Header("Content-Length"), "7");
}

TEST(ServeIcon, KindZeroBlankRefsAndPathsAsSymbolsNeverReachTheRenderers) {
  StubIcons stub;
  IconService s(stub.renderers());
  get(s, "kind=0&ref=/x");
  get(s, "kind=1&ref=/x");
  get(s, "kind=5&ref=../icons/x");
  get(s, "kind=symbol&ref=.hidden");
  get(s, "kind=2&ref=+++");
  get(s, "kind=3&ref=");
  EXPECT_TRUE(stub.calls.empty());
}

TEST(ServeIcon, ImageFileFallbackAndCache) {
  TempDir dir;
  const std::string image = dir / "pic.png";
  testing::writeFile(image, "image bytes");
  StubIcons stub;  // no shell icons at all
  IconService s(stub.renderers());

  Response first = get(s, "ref=" + image);
  EXPECT_EQ(first.Status, 200);
  EXPECT_EQ(body(first), "image bytes");
  EXPECT_EQ(first.Header("Content-Type"), "image/png");

  // Answered from the cache though the file is gone, and without asking the renderer again.
  std::filesystem::remove(image);
  stub.calls.clear();
  Response again = get(s, "kind=2&ref=%20" + image);
  EXPECT_EQ(again.Status, 200);
  EXPECT_EQ(body(again), "image bytes");
  EXPECT_TRUE(stub.calls.empty());

  // Keyed by what is drawn: any kind but an application's or a symbol's is a file's icon.
  EXPECT_EQ(body(get(s, "kind=4&ref=" + image)), "image bytes");
  EXPECT_EQ(get(s, "kind=3&ref=" + image).Status, 404);
}

TEST(IconCache, KeyedByWhatIsDrawnAndBounded) {
  StubIcons stub;
  stub.files = {{"/a", bytesOf("AAAA")},
                {"/b", bytesOf("BBBB")},
                {"/c", bytesOf("CCCC")},
                {"/big", Bytes(11, 'x')}};
  stub.apps = {{"/a", bytesOf("APP")}};
  IconService s(stub.renderers(), /*maxEntries=*/2, /*maxBytes=*/10);
  auto renders = [&] { return stub.calls.size(); };

  // Every number a page could send for a file icon shares one entry.
  for (int kind : {2, 4, -7, 99, 20000, 2147483647}) EXPECT_EQ(s.PNG(kind, "/a"), bytesOf("AAAA"));
  EXPECT_EQ(renders(), 1u);
  EXPECT_EQ(s.Cached(), 1u);
  EXPECT_EQ(s.PNG(3, "/a"), bytesOf("APP"));  // an application is drawn differently
  EXPECT_EQ(s.Cached(), 2u);

  // At most two answers: the least recently used one goes.
  s.PNG(2, "/a");
  s.PNG(2, "/b");
  EXPECT_EQ(s.Cached(), 2u);
  const std::size_t before = renders();
  s.PNG(2, "/a");
  s.PNG(2, "/b");
  EXPECT_EQ(renders(), before);  // both kept
  s.PNG(3, "/a");
  EXPECT_EQ(renders(), before + 1);  // the application's answer was the one dropped

  // At most ten bytes: a third answer of four bytes pushes the oldest out; an answer larger
  // than the whole cache is served, not kept.
  IconService small(stub.renderers(), /*maxEntries=*/10, /*maxBytes=*/10);
  for (const char* ref : {"/a", "/b", "/c"}) small.PNG(2, ref);
  EXPECT_EQ(small.Cached(), 2u);
  EXPECT_EQ(small.PNG(2, "/big").size(), 11u);
  EXPECT_EQ(small.PNG(2, "/big").size(), 11u);
  EXPECT_EQ(small.Cached(), 2u);
  EXPECT_EQ(std::count(stub.calls.begin(), stub.calls.end(), "file /big 64@1"), 2);
  const std::size_t now = renders();
  small.PNG(2, "/b");
  small.PNG(2, "/c");
  EXPECT_EQ(renders(), now);
  small.PNG(2, "/a");
  EXPECT_EQ(renders(), now + 1);
}

TEST(IconCache, TheProcessWideCacheHasABound) {
  EXPECT_EQ(IconService::defaultMaxEntries, 512u);
  EXPECT_EQ(IconService::defaultMaxBytes, 32u * 1024 * 1024);
}

TEST(ServeIcon, FailuresAreNotCached) {
  StubIcons stub;
  IconService s(stub.renderers());
  EXPECT_EQ(get(s, "ref=/later.txt").Status, 404);
  stub.files["/later.txt"] = bytesOf("NOW");
  EXPECT_EQ(body(get(s, "ref=/later.txt")), "NOW");
  EXPECT_EQ(stub.calls, (std::vector<std::string>{"file /later.txt 64@1", "file /later.txt 64@1"}));
}

TEST(ServeIcon, ImageFileBoundaryAndRelativePaths) {
  TempDir dir;
  const std::string exact(2 * 1024 * 1024, 'p');
  testing::writeFile(dir / "exact.png", exact);
  testing::writeFile(dir / "over.png", exact + "p");
  StubIcons stub;
  IconService s(stub.renderers());
  EXPECT_EQ(get(s, "ref=" + (dir / "exact.png")).Body.size(), exact.size());
  EXPECT_EQ(get(s, "ref=" + (dir / "over.png")).Status, 404);

  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(get(s, "ref=exact.png").Status, 404);
  std::error_code ec;
  std::filesystem::current_path(old, ec);
}

TEST(IconMiddleware, OnlyExactlyIconIsServed) {
  StubIcons stub;
  stub.files["/f"] = bytesOf("ICON");
  IconService s(stub.renderers());
  std::vector<std::string> passed;
  Handler h = s.Middleware([&](Response& w, const Request& r) {
    passed.push_back(r.Path);
    w.Status = 299;
  });
  for (std::string path : {"/icon/", "/icons", "/", "/index.html", "/Icon", "icon"}) {
    Response w;
    h(w, Request{.Method = "GET", .Path = path, .Query = "ref=/f"});
    EXPECT_EQ(w.Status, 299) << path;
  }
  EXPECT_EQ(passed,
            (std::vector<std::string>{"/icon/", "/icons", "/", "/index.html", "/Icon", "icon"}));
  Response w;
  h(w, Request{.Method = "GET", .Path = "/icon", .Query = "ref=/f"});
  EXPECT_EQ(body(w), "ICON");
  EXPECT_EQ(passed.size(), 6u);
}

}  // namespace
}  // namespace qev::desktop
