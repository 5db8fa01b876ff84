#include "apps/desktop/linux/process/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/desktop/test_util.h"
#include "tests/support/support.h"

namespace qev::desktop {
namespace {

using ::testing::HasSubstr;
using testing::ScopedEnv;
using testing::TempDir;

ports::RunReply sh(const std::string& script, const ports::RunOpts& opts = {},
                   const kernel::Context& ctx = {}) {
  Runner r;
  return r.Run(ctx, "sh", {"-c", script}, opts);
}

TEST(Runner, OSAndEnvTellSetButEmptyFromUnset) {
  Runner r;
  EXPECT_EQ(r.OS(), "linux");
  ScopedEnv empty("QEV_RUNNER_EMPTY", "");
  ScopedEnv unset("QEV_RUNNER_UNSET", std::nullopt);
  EXPECT_EQ(r.Env("QEV_RUNNER_EMPTY"), std::optional<std::string>(""));
  EXPECT_EQ(r.Env("QEV_RUNNER_UNSET"), std::nullopt);
}

TEST(Runner, EnvEntriesOverrideAndAddToTheInheritedEnvironment) {
  ScopedEnv shared("QEV_RUNNER_SHARED", "outer");
  ScopedEnv kept("QEV_RUNNER_KEPT", "kept");
  auto [res, err] =
      sh("printf '%s|%s|%s' \"$QEV_RUNNER_SHARED\" \"$QEV_RUNNER_KEPT\" "
         "\"$QEV_RUNNER_NEW\"",
         {.Env = {{"QEV_RUNNER_SHARED", "inner"}, {"QEV_RUNNER_NEW", "new"}}});
  ASSERT_TRUE(err) << err.error().message;
  EXPECT_EQ(res.Stdout, "inner|kept|new");

  auto [plain, plainErr] = sh("printf %s \"$QEV_RUNNER_SHARED\"");
  EXPECT_EQ(plain.Stdout, "outer");
}

TEST(Runner, NonZeroExitKeepsBothStreamsAndNamesTheStatus) {
  auto [res, err] = sh("echo out; echo err >&2; exit 3");
  EXPECT_EQ(res.Code, 3);
  EXPECT_EQ(res.Stdout, "out\n");
  EXPECT_EQ(res.Stderr, "err\n");
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().message, "exit status 3");

  auto [killed, killedErr] = sh("kill -TERM $$");
  EXPECT_EQ(killed.Code, -1);
  ASSERT_FALSE(killedErr);
  EXPECT_EQ(killedErr.error().message, "signal: terminated");
}

TEST(Runner, LargeOutputOnBothStreamsAndLargeInputDoNotDeadlock) {
  // Far beyond a pipe's buffer on every stream at once.
  auto [res, err] = sh("head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2");
  ASSERT_TRUE(err) << err.error().message;
  EXPECT_EQ(res.Stdout.size(), 3000000u);
  EXPECT_EQ(res.Stderr.size(), 2000000u);

  std::string input(4 << 20, 'x');
  for (std::size_t i = 0; i < input.size(); i += 4096) input[i] = '\n';
  auto [echo, echoErr] = sh("cat; cat /dev/null >&2", {.Stdin = input});
  ASSERT_TRUE(echoErr) << echoErr.error().message;
  EXPECT_TRUE(echo.Stdout == input);
}

TEST(Runner, InputIsEmptyWithoutStdinAndEndsAfterIt) {
  auto [none, noneErr] = sh("if read line; then echo got; else echo eof; fi");
  EXPECT_EQ(none.Stdout, "eof\n");
  auto [some, someErr] = sh("cat", {.Stdin = "hello"});
  EXPECT_EQ(some.Stdout, "hello");
  // A child that ignores its input must not hurt us (no SIGPIPE) nor lose its output.
  auto [ignored, ignoredErr] = sh("exec 0<&-; echo done", {.Stdin = std::string(1 << 20, 'y')});
  ASSERT_TRUE(ignoredErr) << ignoredErr.error().message;
  EXPECT_EQ(ignored.Stdout, "done\n");
}

TEST(Runner, RunsInTheGivenFolder) {
  TempDir dir;
  auto [res, err] = sh("pwd -P", {.CWD = dir.path()});
  ASSERT_TRUE(err) << err.error().message;
  EXPECT_EQ(res.Stdout, std::filesystem::canonical(dir.path()).string() + "\n");

  auto [missing, missingErr] = sh("pwd", {.CWD = dir / "nope"});
  EXPECT_EQ(missing.Code, 0);
  EXPECT_FALSE(missingErr);
}

TEST(Runner, MissingProgramIsAStartError) {
  Runner r;
  for (std::string name : {"qev-no-such-program", "/usr/bin/osascript"}) {
    auto [res, err] = r.Run({}, name, {"x"}, {});
    EXPECT_EQ(res.Code, 0) << name;
    EXPECT_EQ(res.Stdout, "") << name;
    EXPECT_EQ(res.Stderr, "") << name;
    ASSERT_FALSE(err) << name;
    EXPECT_THAT(err.error().message, HasSubstr(name));
  }
  auto [res, err] = r.Run({}, "qev-no-such-program", {}, {});
  EXPECT_EQ(err.error().message,
            "exec: \"qev-no-such-program\": executable file not found in $PATH");
}

TEST(Runner, ArgumentsAreNeverInterpretedByAShell) {
  TempDir dir;
  const std::string marker = dir / "marker";
  Runner r;
  auto [res, err] = r.Run({}, "printf", {"%s", "; touch " + marker + " $(id)"}, {});
  ASSERT_TRUE(err) << err.error().message;
  EXPECT_EQ(res.Stdout, "; touch " + marker + " $(id)");
  EXPECT_FALSE(std::filesystem::exists(marker));

  // A NUL would cut the argument short on its way to the program.
  auto [cut, cutErr] = r.Run({}, "printf", {std::string("a\0b", 3)}, {});
  EXPECT_FALSE(cutErr);
  EXPECT_EQ(cut.Stdout, "");
}

TEST(Runner, ChildInheritsNoDescriptorOfOurs) {
  int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(leaked, 3);
  auto [res, err] = sh("ls /proc/$$/fd");
  ::close(leaked);
  ASSERT_TRUE(err) << err.error().message;
  EXPECT_EQ(res.Stdout, "0\n1\n2\n");
}

// True once the process has ended (or is gone), waiting at most the safety limit.
bool ended(pid_t pid) {
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd pfd{fd, POLLIN, 0};
  int r = ::poll(&pfd, 1, static_cast<int>(qev::testing::safetyLimit.count() * 1000));
  ::close(fd);
  return r == 1;
}

TEST(Runner, CancellingKillsTheChildAndWhatItStarted) {
  TempDir dir;
  const std::string fifo = dir / "started";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);

  auto [ctx, cancel] = kernel::Context().WithCancel();
  auto run = std::async(std::launch::async, [&, ctx = ctx] {
    return sh("echo before; sleep 1000 & echo $! > '" + fifo + "'; wait", {}, ctx);
  });

  // The grandchild's pid arrives once the child runs.
  std::string pidText;
  pollfd pfd{reader, POLLIN, 0};
  while (pidText.find('\n') == std::string::npos &&
         ::poll(&pfd, 1, static_cast<int>(qev::testing::safetyLimit.count() * 1000)) == 1) {
    char buf[32];
    ssize_t n = ::read(reader, buf, sizeof buf);
    if (n > 0) pidText.append(buf, static_cast<std::size_t>(n));
    if (n == 0) break;
  }
  ::close(reader);
  ASSERT_NE(pidText.find('\n'), std::string::npos);
  const pid_t grandchild = std::stoi(pidText);

  cancel();
  ASSERT_EQ(run.wait_for(qev::testing::safetyLimit), std::future_status::ready);
  auto [res, err] = run.get();
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().message, "context canceled");
  EXPECT_EQ(res.Code, -1);
  EXPECT_EQ(res.Stdout, "before\n");
  EXPECT_TRUE(ended(grandchild));
}

TEST(Runner, AlreadyCancelledContextStartsNothing) {
  TempDir dir;
  auto [ctx, cancel] = kernel::Context().WithCancel();
  cancel();
  auto [res, err] = sh("touch '" + (dir / "ran") + "'", {}, ctx);
  EXPECT_FALSE(err);
  EXPECT_EQ(res.Code, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
}

TEST(Runner, ReturnsWhenTheChildEndsThoughWhatItLeftHoldsTheStreams) {
  // The background job keeps both pipes open long after the child is gone; Run returns with
  // what the child wrote instead of waiting for the streams to end.
  auto [res, err] = sh("echo quick; sleep 1000 & echo $! >&2; exit 0");
  ASSERT_TRUE(err) << err.error().message;
  EXPECT_EQ(res.Stdout, "quick\n");
  const pid_t leftover = std::stoi(res.Stderr);
  ::kill(leftover, SIGKILL);
  EXPECT_TRUE(ended(leftover));
}

}  // namespace
}  // namespace qev::desktop
