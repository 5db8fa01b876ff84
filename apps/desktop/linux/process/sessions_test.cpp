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
  Sessions sessions;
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

TEST(Sessions, AMissingProgramIsAStartError) {
  Sessions sessions;
  auto s = sessions.Start(kernel::Context(), ports::Spec{.Name = "qev-no-such-program"});
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().message.find("executable file not found"), std::string::npos);
}

}  // namespace
}  // namespace qev::desktop
