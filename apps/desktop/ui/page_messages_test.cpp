#include "apps/desktop/ui/page_messages.h"

#include <gtest/gtest.h>

#include <vector>

namespace qev::desktop {
namespace {

using json = nlohmann::ordered_json;

TEST(ParseBridgeCall, AcceptsTheRuntimeShapeOnly) {
  auto ok = ParseBridgeCall(R"({"method":"Key","args":[3]})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->Method, "Key");
  EXPECT_EQ(ok->Args, json::array({3}));

  auto bare = ParseBridgeCall(R"({"method":"Hide"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->Args, json::array());

  for (const char* bad : {"", "null", "[]", R"("Hide")", R"({"method":3})", R"({"args":[]})",
                          R"({"method":"Input","args":"a"})", R"({"method":"Input","args":[)"}) {
    EXPECT_FALSE(ParseBridgeCall(bad)) << bad;
  }
}

TEST(DispatchScript, GuardsTheDispatcherAndQuotesTheName) {
  EXPECT_EQ(DispatchScript("launcher:view", R"({"Query":"a"})"),
            R"(window.__qevDispatch && window.__qevDispatch("launcher:view", {"Query":"a"});)");
  EXPECT_EQ(DispatchScript("a\"b", "null"),
            R"(window.__qevDispatch && window.__qevDispatch("a\"b", null);)");
}

TEST(ParseOutline, FiveFiniteNumbersInRangeAndAnOptionalColour) {
  struct Case {
    const char* json;
    std::optional<Outline> box;
    std::string fill;
  } cases[] = {
      {R"({"x":10,"y":20,"width":300,"height":200,"radius":12})", Outline{10, 20, 300, 200, 12},
       ""},
      {R"j({"x":10.9,"y":-0.5,"width":300.2,"height":1e6,"radius":0,"fill":"rgb(1, 2, 3)"})j",
       Outline{10, 0, 300, 1000000, 0}, "rgb(1, 2, 3)"},
      {R"({"x":0,"y":0,"width":1,"height":1,"radius":0,"fill":7})", Outline{0, 0, 1, 1, 0}, ""},
      {R"({"x":0,"y":0,"width":1,"height":1})", std::nullopt, ""},
      {R"({"x":0,"y":0,"width":1,"height":1,"radius":"4"})", std::nullopt, ""},
      {R"({"x":0,"y":0,"width":1,"height":1,"radius":true})", std::nullopt, ""},
      {R"({"x":null,"y":0,"width":1,"height":1,"radius":0})", std::nullopt, ""},
      {R"({"x":0,"y":0,"width":1000001,"height":1,"radius":0})", std::nullopt, ""},
      {R"({"x":-1e300,"y":0,"width":1,"height":1,"radius":0})", std::nullopt, ""},
      {R"([0,0,1,1,0])", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto got = ParseOutline(c.json);
    ASSERT_EQ(got.has_value(), c.box.has_value()) << c.json;
    if (!got) continue;
    const Outline& b = got->Box;
    EXPECT_EQ((std::vector<int>{b.x, b.y, b.width, b.height, b.radius}),
              (std::vector<int>{c.box->x, c.box->y, c.box->width, c.box->height, c.box->radius}))
        << c.json;
    EXPECT_EQ(got->Fill, c.fill) << c.json;
  }
}

}  // namespace
}  // namespace qev::desktop
