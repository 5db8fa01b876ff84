#include "apps/desktop/linux/process/sessions.h"

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/desktop/test_util.h"

namespace qev::desktop {
namespace {

std::string drain(kernel::Chan<ports::Bytes>& q) {
  std::string all;
  while (auto chunk = q.Recv()) all.append(chunk->begin(), chunk->end());
  return all;
}

std::shared_ptr<ports::Session> start(const std::vector<std::string>& argv,
                                      const kernel::Context& ctx = {}) {
  Sessions sessions{ToolEnv{}};
  auto s =
      sessions.Start(ctx, ports::Spec{.Name = argv[0], .Args = {argv.begin() + 1, argv.end()}});
  EXPECT_TRUE(s) << (s ? "" : s.error().message);
  return s ? *s : nullptr;
}

TEST(Sessions, StreamsBothOutputsAndClosesThemWhenTheProgramEnds) {
  auto s = start({"sh", "-c", "printf 'a\\nb\\n'; printf oops >&2; exit 3"});
  ASSERT_TRUE(s);
  EXPECT_EQ(drain(*s->Stdout()), "a\nb\n");
  EXPECT_EQ(drain(*s->Stderr()), "oops");
  EXPECT_EQ(s->Wait(), 3);
}

TEST(Sessions, WriteFeedsTheProgramsInput) {
  auto s = start({"head", "-n", "1"});
  ASSERT_TRUE(s);
  const std::string line = "hello\n";
  EXPECT_EQ(s->Write(ports::Bytes(line.begin(), line.end())), line.size());
  EXPECT_EQ(drain(*s->Stdout()), line);
  EXPECT_EQ(s->Wait(), 0);
}

// A child it left behind holds the pipes open; the queues still close once the program is
// killed, or a reader waiting for their end would wait for good.
TEST(Sessions, KillEndsTheGroupAndClosesTheQueues) {
  auto s = start({"sh", "-c", "sleep 60 & echo started; sleep 60"});
  ASSERT_TRUE(s);
  auto first = s->Stdout()->Recv();
  ASSERT_TRUE(first);
  EXPECT_TRUE(s->Kill());
  drain(*s->Stdout());
  drain(*s->Stderr());
  EXPECT_FALSE(s->Wait());  // killed by a signal
}

TEST(Sessions, CancellingTheContextKills) {
  auto [ctx, cancel] = kernel::Context().WithCancel();
  auto s = start({"sleep", "60"}, ctx);
  ASSERT_TRUE(s);
  cancel();
  drain(*s->Stdout());
  EXPECT_FALSE(s->Wait());
}

// The file search's command line reaches fdfind: names containing the text in any case, as
// absolute paths each ended by a NUL, byte for byte (a folder with its trailing slash); a text
// that looks like an option is still only a name.
TEST(Sessions, FileSearchRunsFdfindOverTheFolder) {
  if (!SystemToolEnv().has("fdfind")) GTEST_SKIP() << "fdfind is not installed";
  testing::TempDir home;
  const std::string h = home.path();
  std::filesystem::create_directories(h + "/Docs/Reports");
  testing::writeFile(h + "/Docs/Quarterly-Report.pdf", "");
  testing::writeFile(h + "/-memo", "");
  testing::writeFile(h + "/notes.txt", "");
  testing::writeFile(h + "/nl_mail\nmailto:a@example.com", "");
  testing::writeFile(h + "/caf\xe9-mail.txt", "");
  Sessions sessions{SystemToolEnv()};
  auto find = [&](const std::string& text) {
    auto s = sessions.Start(
        kernel::Context(),
        ports::Spec{.Name = "/usr/bin/mdfind", .Args = {"-0", "-onlyin", h, "-name", text}});
    EXPECT_TRUE(s);
    return s ? drain(*(*s)->Stdout()) : std::string();
  };
  using namespace std::string_literals;
  const std::string reports = find("REPORT");
  EXPECT_NE(reports.find(h + "/Docs/Quarterly-Report.pdf\0"s), std::string::npos);
  EXPECT_NE(reports.find(h + "/Docs/Reports/\0"s), std::string::npos);
  EXPECT_EQ(std::count(reports.begin(), reports.end(), '\0'), 2);
  EXPECT_EQ(find("-MEMO"), h + "/-memo\0"s);
  const std::string mail = find("mail");
  EXPECT_NE(mail.find(h + "/nl_mail\nmailto:a@example.com\0"s), std::string::npos);
  EXPECT_NE(mail.find(h + "/caf\xe9-mail.txt\0"s), std::string::npos);
  EXPECT_EQ(std::count(mail.begin(), mail.end(), '\0'), 2);
}

TEST(Sessions, AMissingProgramIsAStartError) {
  Sessions sessions{ToolEnv{}};
  auto s = sessions.Start(kernel::Context(), ports::Spec{.Name = "qev-no-such-program"});
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().message.find("executable file not found"), std::string::npos);
}

}  // namespace
}  // namespace qev::desktop
