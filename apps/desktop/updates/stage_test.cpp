#include "apps/desktop/updates/stage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "apps/desktop/updates/release_fixture.h"

namespace qev::desktop::updates {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using ::testing::HasSubstr;
using namespace fixture;

TEST(Stage, StaysInside) {
  for (const char* in : {"qev", "a/b/qev", "./a/../b", "a/..", "a//b/"})
    EXPECT_TRUE(StaysInside(in)) << in;
  for (const char* out : {"", "/etc/passwd", "..", "../x", "a/../../x", "a/b/../../../x"}) {
    EXPECT_FALSE(StaysInside(out)) << out;
  }
}

// Links are followed as the kernel will follow them once unpacked: a chain that ends outside the
// staging folder is refused whatever order its links come in.
TEST(Stage, LinkChainsAreResolved) {
  char tmpl[] = "/tmp/qev-stage-test.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  auto link = [](std::string name, std::string to) { return Entry{name, "", AE_IFLNK, to}; };
  struct Case {
    std::string name;
    std::vector<Entry> entries;
    std::string error;  // empty: unpacked
  } cases[] = {
      {"a link to the folder, then one through it",
       {link("s1", "."), link("s2", "s1/..")},
       "updater: archive entry s2 links outside the staging folder"},
      {"the same links the other way round",
       {link("s2", "s1/.."), link("s1", ".")},
       "updater: archive entry s2 links outside the staging folder"},
      {"a longer chain",
       {{"a/b", "", AE_IFDIR}, link("a/b/up", ".."), link("a/x", "b/up/.."), link("y", "a/x/..")},
       "updater: archive entry y links outside the staging folder"},
      {"links in a loop", {link("p", "q"), link("q", "p/x")}, "links outside the staging folder"},
      {"a file written through a link",
       {link("s1", "."), {"s1/../escaped", "x"}},
       "updater: archive entry s1/../escaped escapes the staging folder"},
      {"links that stay inside",
       {{"lib/v1", "", AE_IFDIR},
        link("lib/cur", "v1"),
        link("top", "lib/cur/.."),
        {"lib/v1/qev", "x"}},
       ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string staged = dir + "/staged";
    fs::remove_all(staged);
    fs::create_directories(staged);
    makeArchive(dir + "/a.tar.gz", false, c.entries);
    auto got = Unpack(dir + "/a.tar.gz", staged);
    if (c.error.empty()) {
      EXPECT_TRUE(got) << got.error().message;
    } else {
      EXPECT_FALSE(got);
      if (!got) {
        EXPECT_THAT(got.error().message, HasSubstr(c.error));
      }
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qev::desktop::updates
