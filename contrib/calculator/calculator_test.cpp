#include <gtest/gtest.h>

#include "contrib/calculator/math.h"
#include "contrib/calculator/register.h"
#include "ports/fake.h"
#include "tests/support/support.h"

namespace qev::contrib::calculator {
namespace {

using kernel::Query;

std::optional<std::string> titleFor(const std::string& raw) {
  provider p;
  auto rows = p.Search(kernel::Context(), Query{.Raw = raw});
  if (rows.empty()) return std::nullopt;
  EXPECT_EQ(rows.size(), 1u) << raw;
  return rows[0].Title;
}

TEST(Calculator, ExpressionTable) {
  const std::optional<std::string> none;
  struct Case {
    std::string expr;
    std::optional<std::string> title;
  } cases[] = {
      // arithmetic and the power operator's odd place among + and -
      {"2+3", "5"},
      {"7/2", "3.5"},
      {"2^10", "1024"},
      {"2**10", "1024"},
      {"2*3^2", "36"},
      {"2^3^2", "64"},
      {"1+2^3", "27"},
      {"2^3*2", "64"},
      {"2*3**2", "36"},
      {"2-3-4", "-5"},
      {"100/10/5", "2"},
      {"2+3*4", "14"},
      {"(2+3)*4", "20"},
      {"((((1))))+1", "2"},
      {"2 + 3", "5"},
      // unary signs bind tightest
      {"-2^2", "4"},
      {"2^-1", "0.5"},
      {"- -5", "5"},
      {"-+-5", "5"},
      {"+5", "5"},
      {"-(-(2))", "2"},
      {"5- -3", "8"},
      {"5+-3", "2"},
      {"5--3", none},
      {"--5", none},
      {"5++3", none},
      // remainder keeps the sign of the dividend
      {"10%3", "1"},
      {"-7%3", "-1"},
      {"7%-3", "1"},
      {"5.5%2", "1.5"},
      {"-7.5%2", "-1.5"},
      // a bare number is not an expression, a signed or grouped one is
      {"5", none},
      {"1.5", none},
      {".", none},
      {"(5)", "5"},
      {"-5", "-5"},
      {"-0", "0"},
      // numbers: points at either end, the octal-digit rule with decimal values
      {".5+.5", "1"},
      {"5.+1", "6"},
      {"010+1", "11"},
      {"007*2", "14"},
      {"00+1", "1"},
      {"08+1", none},
      {"019+1", none},
      {"08.5+1", "9.5"},
      {"09.+1", "10"},
      {"1.5.2+1", none},
      {"5..+1", none},
      {"(.)+1", none},
      // comments
      {"8//2", "8"},
      {"1+1//", "2"},
      {"8/*2*/+1", "9"},
      {"/* 7 */1+1", "2"},
      {"8/*2+1", none},
      {"8/**/+1", none},  // "**" is rewritten before comments are seen
      // the character filter
      {"2 x 3", none},
      {"1,000+1", none},
      {"1e3+1", none},
      {"sqrt(4)", none},
      {"=2+3", none},
      {"2+3=", none},
      {"2\t+3", none},
      {"2\u00a0+3", none},
      {"2+\xff"
       "3",
       none},
      {std::string("2+\0"
                   "3",
                   4),
       none},
      // decimal digits of other scripts pass the filter but are not numbers
      {"\u0663+\u0664", none},
      {"\uff12+\uff13", none},
      {"1+\u0663", none},
      // other shapes the filter lets through
      {"(1+2", none},
      {"(1+2))", none},
      {"()+1", none},
      {"2(3)", none},
      {"(2)(3)", none},
      {"2 3", none},
      {"*5", none},
      {"^5", none},
      {"/5", none},
      {"%5", none},
      {"2+", none},
      // division by zero, infinities and not-a-number
      {"1/0", none},
      {"1/-0", none},
      {"1/(0*-1)", none},
      {"1/(2-2)", none},
      {"0/0", none},
      {"5%0", none},
      {"9^999", none},
      {"(10^308)*10", none},
      {"0^-1", none},
      {"(-8)^0.5", none},
      {"9^999-9^999", none},
      {"1" + std::string(400, '0') + "+1", none},
      {"0." + std::string(400, '0') + "1+1", "1"},
      // display
      {"1/3", "0.3333333333"},
      {"2/3", "0.6666666667"},
      {"0.1+0.2", "0.3"},
      {"2^0.5", "1.4142135624"},
      {"2^60", "1152921504606846976"},
      {"10^20", "100000000000000000000"},
      {"999999999999999+0", "999999999999999"},
      {"10^15", "1000000000000000"},
      {"-10^15", "-1000000000000000"},
      {"1/100000000000", "0"},
      {"-1/100000000000", "-0"},
      {"0*-1", "0"},
      {"-2.5*2", "-5"},
      {"1/8", "0.125"},
  };
  for (const auto& c : cases) EXPECT_EQ(titleFor(c.expr), c.title) << c.expr;
}

TEST(Calculator, NestingDepthIsUnbounded) {
  // Deep enough to overflow the stack of a recursive parser.
  const std::size_t depth = 200000;
  EXPECT_EQ(eval(std::string(depth, '(') + "1" + std::string(depth, ')') + "+1"), "2");
  std::string signs;
  for (std::size_t i = 0; i < depth; ++i) signs += "- ";
  EXPECT_EQ(eval(signs + "5*1"), "5");
}

TEST(Calculator, RowFields) {
  provider p;
  EXPECT_EQ(p.ID(), "qev.calculator");
  EXPECT_EQ(p.Priority(), 100);
  auto rows = p.Search(kernel::Context(), Query{.Raw = " \u3000 1/3\t\n "});
  ASSERT_EQ(rows.size(), 1u);
  const kernel::Result& r = rows[0];
  EXPECT_EQ(r.ID, "calc:1/3");
  EXPECT_EQ(r.Title, "0.3333333333");
  EXPECT_EQ(r.Subtitle, "1/3");
  EXPECT_EQ(r.Icon, (kernel::Icon{.Kind = kernel::IconBundle, .Ref = "com.apple.calculator"}));
  EXPECT_EQ(r.Default, (kernel::Invocation{.ID = "qev.calculator.copy",
                                           .Arg = kernel::StringArg("0.3333333333")}));
  EXPECT_EQ(r.PrimaryActionTitle, "Copy");
  EXPECT_EQ(r.RendererHint, "calculator");
  EXPECT_EQ(r.StableIdentity, "qev.calculator");
  EXPECT_EQ(r.ConfirmationToast, "Copied");
  EXPECT_FALSE(r.Relevance);
  EXPECT_TRUE(r.Actions.empty());
  EXPECT_FALSE(r.EntersMode);

  EXPECT_TRUE(p.Search(kernel::Context(), Query{.Raw = "   "}).empty());
  auto mode = std::make_shared<kernel::Mode>(kernel::Mode{.ID = "qev.clipboard"});
  EXPECT_TRUE(p.Search(kernel::Context(), Query{.Raw = "2+3", .Mode = mode}).empty());
}

class failingClipboard final : public ports::Clipboard {
 public:
  Expected<ports::Paste> Read() override { return Fail("no clipboard"); }
  Status Write(const ports::Paste&) override { return Fail("clipboard refused"); }
};

// A real launcher with only the calculator registered, on a manual clock so nothing is timed.
struct harness {
  explicit harness(std::shared_ptr<ports::Clipboard> clip) {
    ports::Host host = ports::Fake();
    host.Clock = std::make_shared<testing::ManualClock>();
    host.Clipboard = hostClip;
    launcher = kernel::Launcher::New(host, std::make_shared<testing::FakePanel>(), sink);
    Register(*launcher, std::move(clip));
    EXPECT_TRUE(launcher->Start(kernel::Context()));
  }

  // Types expr, presses Enter once its row is selected, and returns the views that followed.
  std::vector<kernel::View> activate(const std::string& expr, std::size_t expectViews) {
    launcher->Input(expr);
    sink->WaitFor(
        [&](const kernel::View& v) { return !v.Searching && v.SelectedID == "calc:" + expr; });
    const std::size_t from = sink->Count();
    launcher->Key({kernel::KeyEnter});
    // Down on the only row changes nothing but emits: a marker that Enter was handled.
    launcher->Key({kernel::KeyDown});
    EXPECT_TRUE(sink->WaitForCount(from + expectViews));
    auto views = sink->Views();
    return {views.begin() + static_cast<std::ptrdiff_t>(from), views.end()};
  }

  std::shared_ptr<ports::MemClipboard> hostClip = std::make_shared<ports::MemClipboard>();
  std::shared_ptr<testing::RecordingSink> sink = std::make_shared<testing::RecordingSink>();
  std::unique_ptr<kernel::Launcher> launcher;
};

TEST(Calculator, CopyWritesValueAndFlashesCopied) {
  auto clip = std::make_shared<ports::MemClipboard>();
  harness h(clip);
  auto views = h.activate("1/3", 2);
  ASSERT_EQ(views.size(), 2u);
  ASSERT_TRUE(views[0].Toast);
  EXPECT_EQ(views[0].Toast->Text, "Copied");
  EXPECT_EQ(clip->Writes(), 1);
  auto pasted = clip->Read();
  ASSERT_TRUE(pasted);
  EXPECT_EQ(pasted->Text, "0.3333333333");
  EXPECT_EQ(h.hostClip->Writes(), 0);
}

TEST(Calculator, CopyWithoutClipboardOrWithFailingOneShowsNoToast) {
  struct Case {
    const char* name;
    std::shared_ptr<ports::Clipboard> clip;
  } cases[] = {
      {"absent", nullptr},
      {"failing", std::make_shared<failingClipboard>()},
  };
  for (const auto& c : cases) {
    harness h(c.clip);
    auto views = h.activate("2+3", 1);
    ASSERT_EQ(views.size(), 1u) << c.name;
    EXPECT_FALSE(views[0].Toast) << c.name;
    EXPECT_EQ(h.hostClip->Writes(), 0) << c.name;
  }
}

}  // namespace
}  // namespace qev::contrib::calculator
