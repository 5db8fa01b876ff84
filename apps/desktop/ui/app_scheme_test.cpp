#include "apps/desktop/ui/app_scheme.h"

#include <gtest/gtest.h>

namespace qev::desktop {
namespace {

TEST(SchemeRequest, TheAppHostOnlyWithItsPathDecodedAndItsQueryAsItCame) {
  struct Case {
    const char* uri;
    const char* method;
    std::optional<Request> want;
  } cases[] = {
      {"qev://app/", "", Request{.Method = "GET", .Path = "/", .Query = ""}},
      {"qev://app", "GET", Request{.Method = "GET", .Path = "", .Query = ""}},
      {"qev://app/assets/a%20b.js?v=1", "HEAD",
       Request{.Method = "HEAD", .Path = "/assets/a b.js", .Query = "v=1"}},
      {"qev://app/icon?kind=file&ref=%2Ftmp%2Fa+b.png", "GET",
       Request{.Method = "GET", .Path = "/icon", .Query = "kind=file&ref=%2Ftmp%2Fa+b.png"}},
      {"qev://other/index.html", "GET", std::nullopt},
      {"qev://APP/index.html", "GET", std::nullopt},
      {"qev:///index.html", "GET", std::nullopt},
      {"qev://app/%00.html", "GET", std::nullopt},  // a path that does not decode
      {"qev://app/%zz", "GET", std::nullopt},       // an address that does not parse
      {"not an address", "GET", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = SchemeRequest(c.uri, c.method);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.uri;
    if (!got) continue;
    EXPECT_EQ(got->Method, c.want->Method) << c.uri;
    EXPECT_EQ(got->Path, c.want->Path) << c.uri;
    EXPECT_EQ(got->Query, c.want->Query) << c.uri;
  }
}

TEST(StaysInApp, OnlyAddressesOfTheApp) {
  for (const char* uri : {"qev://app/", "qev://app/index.html#top", "qev://app/icon?kind=2"}) {
    EXPECT_TRUE(StaysInApp(uri)) << uri;
  }
  for (const char* uri : {"", "qev://app", "qev://apps/", "qev://other/", "https://example.com/",
                          "file:///etc/passwd", "about:blank", "javascript:alert(1)"}) {
    EXPECT_FALSE(StaysInApp(uri)) << uri;
  }
}

}  // namespace
}  // namespace qev::desktop
