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

// "open" goes to GIO's default handlers, never to an xdg-open on the path (which may run the
// handler in the foreground), and says when nothing handles what it was given.
TEST(Runner, OpenWithoutAHandlerIsAnError) {
  TempDir bin;
  const std::string marker = bin / "ran";
  testing::writeFile(bin / "xdg-open", "#!/bin/sh\ntouch " + marker + "\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  ScopedEnv path("PATH", bin.path() + ":" + std::getenv("PATH"));
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"qev-nothing-handles-this:x"}, "no handler for qev-nothing-handles-this: links"},
      {{bin / "missing.qevtest"}, "no handler"},
      {{"-b", "com.apple.iCal"}, "open -b com.apple.iCal: no such application"},
      {{"-b", "../x"}, "no such application"},
      {{}, "expected one address"},
      {{"a", "b"}, "expected one address"},
  };
  Runner r;
  for (const auto& c : cases) {
    auto [res, err] = r.Run({}, "open", c.args, {});
    ASSERT_FALSE(err) << c.says;
    EXPECT_THAT(err.error().message, HasSubstr(c.says));
    EXPECT_EQ(res.Code, 0);
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// Reads NUL-ended entries from a FIFO (that the caller also holds open for writing, so that it
// never reads as ended) until n arrived or nothing came within the safety limit.
std::vector<std::string> readEntries(int fd, std::size_t n) {
  std::string text;
  pollfd pfd{fd, POLLIN, 0};
  const int limit = static_cast<int>(qev::testing::safetyLimit.count() * 1000);
  while (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\0')) < n &&
         ::poll(&pfd, 1, limit) == 1) {
    char buf[512];
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got > 0) text.append(buf, static_cast<std::size_t>(got));
    if (got < 0 && errno != EAGAIN && errno != EINTR) break;
  }
  std::vector<std::string> out;
  for (std::size_t at = 0, end; (end = text.find('\0', at)) != std::string::npos; at = end + 1) {
    out.push_back(text.substr(at, end - at));
  }
  return out;
}

// Paths and links reach their default handlers: a relative path from the home folder when no
// folder is given, an absolute one as the file it names whatever it holds, a link through its
// scheme. GIO reads the handlers' folders once per process, so this runs in a fresh one of its
// own with a recording handler as the only application.
TEST(Runner, OpenStartsTheDefaultHandlerWithThePathOrLink) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir home;
  const std::string fifo = home / "opened";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string recorder = home / "record";
  testing::writeFile(recorder, "#!/bin/sh\nprintf '%s\\0' \"$@\" >>'" + fifo + "'\n");
  ::chmod(recorder.c_str(), 0755);
  std::filesystem::create_directories(home / "share/applications");
  std::filesystem::create_directories(home / "config");
  testing::writeFile(home / "share/applications/qevtest-folders.desktop",
                     "[Desktop Entry]\nType=Application\nName=Folders\nExec=" + recorder +
                         " %F\nMimeType=inode/directory;\n");
  testing::writeFile(home / "share/applications/qevtest-links.desktop",
                     "[Desktop Entry]\nType=Application\nName=Links\nExec=" + recorder +
                         " %u\nMimeType=x-scheme-handler/qevtest;\n");
  testing::writeFile(home / "config/mimeapps.list",
                     "[Default Applications]\ninode/directory=qevtest-folders.desktop\n"
                     "x-scheme-handler/qevtest=qevtest-links.desktop\n");
  const std::string crafted = home / "nl_mail\nqevtest:from-a-name";
  const std::string latin = home / "caf\xe9";
  for (const auto& folder : {home / "Projects", crafted, latin}) {
    std::filesystem::create_directories(folder);
  }
  ScopedEnv homeEnv("HOME", home.path());
  ScopedEnv data("XDG_DATA_HOME", home / "share");
  ScopedEnv dataDirs("XDG_DATA_DIRS", home / "none");
  ScopedEnv config("XDG_CONFIG_HOME", home / "config");
  ScopedEnv configDirs("XDG_CONFIG_DIRS", home / "none");
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent-qev-bus");

  struct Case {
    std::string target, cwd, handed;
  };
  const std::vector<Case> cases = {
      {"Projects", "", home / "Projects"},
      {"Projects", home.path(), home / "Projects"},
      {crafted, "", crafted},
      {latin, "", latin},
      {"qevtest:hello", "", "qevtest:hello"},
  };
  // Runs in the fresh process, which exits without unwinding this test: it removes its own folder.
  auto openAll = [&] {
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    int code = reader >= 0 && writer >= 0 ? 0 : 2;
    for (const auto& c : cases) {
      if (code != 0) break;
      auto [res, err] = Runner().Run({}, "open", {c.target}, {.CWD = c.cwd});
      const auto got = err ? readEntries(reader, 1) : std::vector<std::string>{};
      if (got != std::vector<std::string>{c.handed}) {
        std::fprintf(stderr, "open %s: %s; handed %s\n", c.target.c_str(),
                     err ? "started" : err.error().message.c_str(),
                     got.empty() ? "nothing" : got[0].c_str());
        code = 1;
      }
    }
    std::error_code ec;
    std::filesystem::remove_all(home.path(), ec);
    std::exit(code);
  };
  EXPECT_EXIT(openAll(), ::testing::ExitedWithCode(0), "");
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
