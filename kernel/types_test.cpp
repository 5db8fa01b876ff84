#include <gtest/gtest.h>

#include "kernel/text.h"
#include "kernel/types.h"
#include "kernel/wire.h"

namespace qev::kernel {
namespace {

TEST(Types, ArgZeroAndString) {
  Arg zero;
  EXPECT_TRUE(zero.Zero());
  EXPECT_EQ(zero.String(), "");
  EXPECT_FALSE(StringArg("").Zero());
  EXPECT_EQ(StringArg("x").String(), "x");
}

TEST(Types, QueryTrimmedAndEmpty) {
  struct Case {
    std::string raw, trimmed;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"\t\n\v\f\r ", ""},
      {"\u00a0\u3000\u2003", ""},  // no-break, ideographic and em spaces
      {"  two words  ", "two words"},
      {"\u200bzero-width\u200b", "\u200bzero-width\u200b"},  // not white space
      {"\xff a \xfe", "\xff a \xfe"},                        // invalid bytes are kept
  };
  for (const auto& c : cases) {
    Query q{.Raw = c.raw};
    EXPECT_EQ(q.Trimmed(), c.trimmed) << c.raw;
    EXPECT_EQ(q.Empty(), c.trimmed.empty()) << c.raw;
  }
}

TEST(Text, PrefixBytesCutsBeforeAWholeCodePoint) {
  struct Case {
    std::string s;
    std::size_t max;
    std::string want;
  } cases[] = {
      {"abc", 5, "abc"},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc"},
      {"ab\u00e9", 3, "ab"},  // two-byte é does not fit
      {"a\u20ac", 3, "a"},    // three-byte €, one byte short
      {"a\u20ac", 4, "a\u20ac"},
      {"\U0001F600x", 3, ""},  // four-byte emoji
      {"ab\x80\x80\x80\x80\x80"
       "c",
       6, "ab\x80"},  // stray bytes: at most three given back
      {"", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PrefixBytes(c.s, c.max), c.want) << c.s << " " << c.max;
}

TEST(Types, IdentityAndProjection) {
  Result r{.ID = "row", .Title = "T", .ConfirmationToast = "Copied"};
  EXPECT_EQ(r.Identity(), "row");
  r.StableIdentity = "app:1";
  EXPECT_EQ(r.Identity(), "app:1");
  Row row = project(r);
  EXPECT_EQ(row.ID, "row");
  EXPECT_EQ(row.Toast, "Copied");
}

TEST(Wire, EmptyViewHasNulls) {
  EXPECT_EQ(
      ViewJSON(View{.Generation = 3}),
      R"({"Generation":3,"Query":"","Mode":null,"Rows":null,"SelectedID":"","Searching":false,)"
      R"("Spinner":false,"Toast":null,"Placeholder":"","Suggestion":null})");
}

TEST(Wire, FullViewLetterForLetter) {
  auto mode = std::make_shared<Mode>(Mode{
      .ID = "qev.clipboard",
      .DisplayName = "Clipboard",
      .Placeholder = "Search clipboard\u2026",
      .OwnerProviderID = "qev.clipboard",
      .Icon = {.Kind = IconSymbol, .Ref = "doc.on.clipboard.fill"},
  });
  View v{
      .Generation = 7,
      .Query = " 2+3 ",
      .Mode = mode,
      .Rows =
          {
              project(Result{
                  .ID = "qev.calculator.result",
                  .Title = "5",
                  .Subtitle = "2+3",
                  .Icon = {.Kind = IconTile, .Ref = "equal", .Tint = "orange"},
                  .Default = {.ID = "qev.calculator.copy",
                              .Arg = WithFields(StringArg("secret text"), {{"body", "secret"}})},
                  .PrimaryActionTitle = "Copy",
                  .Actions = {{.ID = "qev.clipboard.action.pin",
                               .Title = "Pin",
                               .Icon = "pin",
                               .Invocation = {.ID = "qev.clipboard.pin", .Arg = StringArg("x")},
                               .KeepOpen = true,
                               .Toast = "Pinned",
                               .Form = {{.Key = "name",
                                         .Label = "Name",
                                         .Value = "a\nb",
                                         .Multiline = true}}}},
                  .RendererHint = "calculator",
                  .Details = {{"Start", "2026-03-04T09:30:00"}, {"AllDay", "false"}},
                  .ConfirmationToast = "Copied",
              }),
              project(Result{
                  .ID = "qev.clipboard.entry", .Title = "<Clip> & \"more\"", .EntersMode = mode}),
          },
      .SelectedID = "qev.calculator.result",
      .Searching = true,
      .Spinner = true,
      .Toast = Toast{.Text = "Copied"},
  };
  const std::string modeJSON =
      R"({"ID":"qev.clipboard","DisplayName":"Clipboard","Placeholder":"Search clipboard…",)"
      R"("OwnerProviderID":"qev.clipboard","Icon":{"Kind":1,"Ref":"doc.on.clipboard.fill","Tint":""},)"
      R"("Bindings":null,"Multiline":false})";
  const std::string want =
      R"({"Generation":7,"Query":" 2+3 ","Mode":)" + modeJSON +
      R"(,"Rows":[{"ID":"qev.calculator.result","Title":"5","Subtitle":"2+3",)"
      R"("Icon":{"Kind":5,"Ref":"equal","Tint":"orange"},"Default":{"ID":"qev.calculator.copy","Arg":{}},)"
      R"("PrimaryActionTitle":"Copy","Actions":[{"ID":"qev.clipboard.action.pin","Title":"Pin","Icon":"pin",)"
      R"("Invocation":{"ID":"qev.clipboard.pin","Arg":{}},"KeepOpen":true,"Toast":"Pinned",)"
      R"("Form":[{"Key":"name","Label":"Name","Value":"a\nb","Multiline":true}]}],)"
      R"("RendererHint":"calculator","EntersMode":null,"ConsumesQuery":false,"StaysInMode":false,"Toast":"Copied",)"
      R"("Details":{"AllDay":"false","Start":"2026-03-04T09:30:00"}},)"
      R"({"ID":"qev.clipboard.entry","Title":"<Clip> & \"more\"","Subtitle":"",)"
      R"("Icon":{"Kind":0,"Ref":"","Tint":""},"Default":{"ID":"","Arg":{}},"PrimaryActionTitle":"",)"
      R"("Actions":null,"RendererHint":"","EntersMode":)" +
      modeJSON +
      R"(,"ConsumesQuery":false,"StaysInMode":false,"Toast":"","Details":null}],)"
      R"("SelectedID":"qev.calculator.result","Searching":true,"Spinner":true,"Toast":{"Text":"Copied","Kind":0},)"
      R"("Placeholder":"","Suggestion":null})";
  EXPECT_EQ(ViewJSON(v), want);
}

TEST(Wire, InvalidUtf8IsReplacedNotFatal) {
  View v{.Query = "bad \xff byte"};
  EXPECT_NE(ViewJSON(v).find("\"Query\":\"bad \ufffd byte\""), std::string::npos) << ViewJSON(v);
}

}  // namespace
}  // namespace qev::kernel
