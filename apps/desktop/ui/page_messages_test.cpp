#include "apps/desktop/ui/page_messages.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qev::desktop
