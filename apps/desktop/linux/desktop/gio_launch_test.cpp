#include "apps/desktop/linux/desktop/gio_launch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/desktop/linux/glib_ptr.h"
#include "tests/support/desktop/test_util.h"
#include "tests/support/support.h"

namespace qev::desktop {
namespace {

using ::testing::HasSubstr;
using testing::ScopedEnv;
using testing::TempDir;

// A GLib error reads as the caller's prefix and its message; a call that failed without one
// says so. A slot handed to a second call frees the error of the first.
TEST(GErrorSlot, ReadsAsPrefixAndMessage) {
  struct Case {
    std::vector<const char*> errors;  // set one after the other through the same slot
    std::string says;
  } cases[] = {
      {{}, "open x: unknown error"},
      {{"No such file"}, "open x: No such file"},
      {{"first", "second"}, "open x: second"},
  };
  for (const auto& c : cases) {
    GErrorSlot err;
    for (const char* e : c.errors) g_set_error_literal(err.Out(), G_IO_ERROR, G_IO_ERROR_FAILED, e);
    EXPECT_EQ(static_cast<bool>(err), !c.errors.empty()) << c.says;
    EXPECT_EQ(err.Matches(G_IO_ERROR, G_IO_ERROR_FAILED), !c.errors.empty()) << c.says;
    EXPECT_EQ(err.Fail("open x: ").error().message, c.says);
  }
}

// Starts go to GIO's default handlers, never to an xdg-open on the path (which may run the
// handler in the foreground), and say when nothing handles what they were given.
TEST(GioLaunch, WithoutAHandlerIsAnError) {
  TempDir bin;
  const std::string marker = bin / "ran";
  testing::writeFile(bin / "xdg-open", "#!/bin/sh\ntouch " + marker + "\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  ScopedEnv path("PATH", bin.path() + ":" + std::getenv("PATH"));
  struct Case {
    std::function<Status()> start;
    std::string says;
  } cases[] = {
      {[] { return GioOpenLink("qev-nothing-handles-this:x"); },
       "no handler for qev-nothing-handles-this: links"},
      {[&] { return GioOpenPath(bin / "missing.qevtest"); }, "no handler"},
      {[] { return GioLaunchApp("com.apple.iCal"); }, "open com.apple.iCal: no such application"},
      {[] { return GioLaunchApp("../x"); }, "no such application"},
      {[] { return GioLaunchApp(""); }, "no such application"},
      // Nothing without an absolute path or a scheme: a relative name could be anything.
      {[] { return GioOpenPath("Projects"); }, "open Projects: not an absolute path"},
      {[] { return GioOpenPath(""); }, "not an absolute path"},
      {[] { return GioOpenLink("Projects"); }, "open Projects: not a link"},
      {[] { return GioOpenLink(""); }, "not a link"},
      // A NUL would cut the text short on its way to the handler.
      {[] { return GioOpenLink(std::string("qevtest:a\0b", 11)); }, "invalid argument"},
      {[] { return GioLaunchCommand({}); }, "no program"},
      {[] { return GioLaunchCommand({"qev-no-such-program-here"}); }, "qev-no-such-program-here"},
  };
  for (const auto& c : cases) {
    auto st = c.start();
    ASSERT_FALSE(st) << c.says;
    EXPECT_THAT(st.error().message, HasSubstr(c.says));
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

// Paths, links, applications and programs reach what starts them: an absolute path as the file
// it names whatever it holds, a link through its scheme, an application by its id, a program
// with its arguments as they are. GIO reads the handlers' folders once per process, so this runs
// in a fresh one of its own with a recording handler as the only application.
TEST(GioLaunch, StartsTheDefaultHandlerWithThePathOrLink) {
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
    std::string name;
    std::function<Status()> start;
    std::vector<std::string> handed;
  };
  const std::vector<Case> cases = {
      {"folder", [&] { return GioOpenPath(home / "Projects"); }, {home / "Projects"}},
      {"crafted", [&] { return GioOpenPath(crafted); }, {crafted}},
      {"latin", [&] { return GioOpenPath(latin); }, {latin}},
      {"link", [] { return GioOpenLink("qevtest:hello"); }, {"qevtest:hello"}},
      {"file link",
       [&] { return GioOpenLink("file://" + home / "Projects"); },
       {home / "Projects"}},
      // An application started with nothing to open: its link field is left out.
      {"app", [] { return GioLaunchApp("qevtest-links"); }, {""}},
      {"app file", [] { return GioLaunchApp("qevtest-links.desktop"); }, {""}},
      {"command",
       [&] {
         return GioLaunchCommand({recorder, "a b", "50%u", "it's \"so\"", "$HOME\\`x`"});
       },
       {"a b", "50%u", "it's \"so\"", "$HOME\\`x`"}},
  };
  // Runs in the fresh process, which exits without unwinding this test: it removes its own folder.
  auto startAll = [&] {
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    int code = reader >= 0 && writer >= 0 ? 0 : 2;
    for (const auto& c : cases) {
      if (code != 0) break;
      auto st = c.start();
      const auto got = st ? readEntries(reader, c.handed.size()) : std::vector<std::string>{};
      if (got != c.handed) {
        std::string handed;
        for (const auto& g : got) handed += "[" + g + "]";
        std::fprintf(stderr, "%s: %s; handed %s\n", c.name.c_str(),
                     st ? "started" : st.error().message.c_str(),
                     got.empty() ? "nothing" : handed.c_str());
        code = 1;
      }
    }
    std::error_code ec;
    std::filesystem::remove_all(home.path(), ec);
    std::exit(code);
  };
  EXPECT_EXIT(startAll(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qev::desktop
