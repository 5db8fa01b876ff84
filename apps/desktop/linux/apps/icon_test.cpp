#include "apps/desktop/linux/apps/icon.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>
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

// Renderers that answer from fixed tables and count their calls.
struct StubIcons {
  std::map<std::string, Bytes> files;
  std::map<std::string, Bytes> apps;
  std::vector<std::string> calls;
  std::mutex mu;

  IconRenderers renderers() {
    return IconRenderers{
        .File =
            [this](const std::string& path, int size) {
              std::lock_guard lock(mu);
              calls.push_back("file " + path + " " + std::to_string(size));
              auto it = files.find(path);
              return it == files.end() ? Bytes{} : it->second;
            },
        .App =
            [this](const std::string& id, int size) {
              std::lock_guard lock(mu);
              calls.push_back("app " + id + " " + std::to_string(size));
              auto it = apps.find(id);
              return it == apps.end() ? Bytes{} : it->second;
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
      {"", 2},       {"   ", 2},      {"2", 2},           {"file", 2}, {" FILE ", 2}, {"3", 3},
      {"bundle", 3}, {"Bundle\t", 3}, {" 3 ", 3},         {"0", 0},    {"1", 1},      {"5", 5},
      {"-4", -4},    {"+7", 7},       {" 5", 2},          {"5 ", 2},   {"abc", 2},    {"1.5", 2},
      {"+-3", 2},    {"0x3", 2},      {"99999999999", 2},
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
      {"kind=5&ref=/a/file.txt", 200, "FILEPNG"},
      {"kind=bundle&ref=org.example.App", 200, "APPPNG"},
      {"kind=3&ref=org.example.App", 200, "APPPNG"},
      {"kind=bundle&ref=com.apple.Safari", 404, "404 page not found"},
      {"kind=3&ref=/a/file.txt", 404, "404 page not found"},
      {"kind=2&ref=/a/missing.txt", 404, "404 page not found"},
      {"kind=0&ref=/a/file.txt", 404, "404 page not found"},
      {"kind=1&ref=/a/file.txt", 404, "404 page not found"},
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

TEST(ServeIcon, KindsZeroAndOneAndBlankRefsNeverReachTheRenderers) {
  StubIcons stub;
  IconService s(stub.renderers());
  get(s, "kind=0&ref=/x");
  get(s, "kind=1&ref=/x");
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

  // Keyed by what is drawn: any kind but an application's is a file's icon.
  EXPECT_EQ(body(get(s, "kind=5&ref=" + image)), "image bytes");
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
  for (int kind : {2, 5, -7, 99, 20000, 2147483647}) EXPECT_EQ(s.PNG(kind, "/a"), bytesOf("AAAA"));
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
  EXPECT_EQ(std::count(stub.calls.begin(), stub.calls.end(), "file /big 64"), 2);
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
  EXPECT_EQ(stub.calls, (std::vector<std::string>{"file /later.txt 64", "file /later.txt 64"}));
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
