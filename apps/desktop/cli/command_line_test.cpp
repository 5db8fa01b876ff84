#include "apps/desktop/cli/command_line.h"

#include <gtest/gtest.h>

namespace qev::desktop {
namespace {

TEST(CommandLine, RequestsAndErrors) {
  struct Case {
    std::vector<std::string> args;
    std::optional<CommandRequest> want;  // none: an error
  } cases[] = {
      {{}, CommandRequest::Run},
      {{"--toggle"}, CommandRequest::Toggle},
      {{"--show"}, CommandRequest::Show},
      {{"--hide"}, CommandRequest::Hide},
      {{"--help"}, CommandRequest::Help},
      {{"-h"}, CommandRequest::Help},
      {{"--version"}, CommandRequest::Version},
      {{"--autostart", "on"}, CommandRequest::AutostartOn},
      {{"--autostart=off"}, CommandRequest::AutostartOff},
      {{"--toggle", "--toggle"}, CommandRequest::Toggle},
      {{"--autostart"}, std::nullopt},
      {{"--autostart", "yes"}, std::nullopt},
      {{"--autostart="}, std::nullopt},
      {{"--toggle", "--hide"}, std::nullopt},
      {{"--show", "extra"}, std::nullopt},
      {{"-toggle"}, std::nullopt},
      {{""}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    auto got = ParseCommandLine(c.args);
    if (c.want) {
      ASSERT_TRUE(got) << shown << ": " << got.error().message;
      EXPECT_EQ(*got, *c.want) << shown;
    } else {
      EXPECT_FALSE(got) << shown;
    }
  }
}

TEST(CommandLine, ErrorsNameTheArgument) {
  EXPECT_NE(ParseCommandLine({"--bogus"}).error().message.find("--bogus"), std::string::npos);
  EXPECT_NE(ParseCommandLine({"--autostart", "maybe"}).error().message.find("maybe"),
            std::string::npos);
}

TEST(CommandLine, UsageNamesEverySwitch) {
  const std::string usage = UsageText();
  for (const char* s : {"--toggle", "--show", "--hide", "--autostart on", "--autostart off",
                        "--help", "--version"}) {
    EXPECT_NE(usage.find(s), std::string::npos) << s;
  }
}

}  // namespace
}  // namespace qev::desktop
