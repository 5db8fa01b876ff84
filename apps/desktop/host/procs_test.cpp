#include "apps/desktop/host/procs.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "contrib/common/test_folder.h"

namespace qev::desktop {
namespace {

using contrib::apps::Entry;
using contrib::common::testing::TempFolder;
using contrib::processes::Proc;
namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(ProcsParsing, StatStatusAndNames) {
  auto st = parseStat("42 (Web Content) S 1 42 42 0 -1 4194560 100 0 0");
  ASSERT_TRUE(st);
  EXPECT_EQ(st->comm, "Web Content");
  EXPECT_EQ(st->flags, 4194560u);
  st = parseStat("7 (a) b)) R 1 2 3 4 5 2129984 0");  // a name with ") " in it
  ASSERT_TRUE(st);
  EXPECT_EQ(st->comm, "a) b)");
  EXPECT_EQ(st->flags, 2129984u);
  EXPECT_FALSE(parseStat("garbage"));
  EXPECT_FALSE(parseStat("1 (x) S 1 2"));

  EXPECT_EQ(realUID("Name:\tx\nUmask:\t0022\nUid:\t1000\t1001\t1000\t1000\n"), 1000u);
  EXPECT_FALSE(realUID("Name:\tx\n"));

  struct Case {
    std::string exe, comm, name;
  } names[] = {
      {"/usr/bin/sleep", "sleep", "sleep"},
      {"/usr/lib/firefox-esr/firefox-esr", "firefox-esr", "firefox-esr"},
      {"/opt/x/a-very-long-program-name", "a-very-long-pro", "a-very-long-program-name"},
      {"/usr/bin/python3.11", "myscript", "myscript"},  // a script, or a renamed process
      {"/usr/bin/dash", "sh", "sh"},
      {"", "kworker", "kworker"},  // no readable executable
      {"/usr/bin/thing", "", "thing"},
  };
  for (const auto& c : names) EXPECT_EQ(procName(c.exe, c.comm), c.name) << c.exe;

  struct Exec {
    std::string line;
    std::optional<std::string> program;
  } execs[] = {
      {"firefox %u", "firefox"},
      {"/usr/bin/gimp-2.10 %U", "/usr/bin/gimp-2.10"},
      {"libreoffice --writer %U", "libreoffice"},
      {"xterm", "xterm"},
      {"python3 /usr/share/foo/foo.py", std::nullopt},
      {"sh -c \"exec foo\"", std::nullopt},
      {"env GDK_BACKEND=x11 foo", std::nullopt},
      {"flatpak run org.example.App", std::nullopt},
      {"\"unterminated", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : execs) EXPECT_EQ(execProgram(c.line), c.program) << c.line;
}

TEST(ProcsParsing, ApplicationPrograms) {
  TempFolder dir;
  const fs::path root = dir.Path();
  writeFile(root / "sleeper.desktop",
            "[Desktop Entry]\nType=Application\nName=Sleeper\nExec=sleep %u\n");
  writeFile(root / "a.desktop", "[Desktop Entry]\nType=Application\nName=A\nExec=true\n");
  writeFile(root / "b.desktop", "[Desktop Entry]\nType=Application\nName=B\nExec=/bin/true --x\n");
  writeFile(root / "py.desktop", "[Desktop Entry]\nType=Application\nName=Py\nExec=cat /etc/x\n");
  auto entry = [&](const char* file, const char* name) {
    return Entry{.Name = name, .Path = (root / file).string(), .BundleID = file};
  };
  auto got = appPrograms({entry("sleeper.desktop", "Sleeper"), entry("a.desktop", "A"),
                          entry("b.desktop", "B"), entry("py.desktop", "Py"),
                          entry("missing.desktop", "M")});
  // "true" is claimed by two applications, so it names neither; "cat" runs a script-like
  // argument.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got.begin()->first, fs::canonical("/usr/bin/sleep").string());
  EXPECT_EQ(got.begin()->second,
            (std::pair<std::string, std::string>{"Sleeper", "sleeper.desktop"}));
}

TEST(ProcsList, LeavesOutKernelThreadsAndOtherUsers) {
  TempFolder dir;
  const fs::path root = dir.Path();
  const unsigned me = ::getuid();
  auto proc = [&](int pid, const std::string& comm, unsigned long flags, unsigned uid) {
    const fs::path p = root / std::to_string(pid);
    writeFile(p / "stat", std::to_string(pid) + " (" + comm + ") S 1 1 1 0 -1 " +
                              std::to_string(flags) + " 0 0\n");
    writeFile(p / "status", "Name:\t" + comm + "\nUid:\t" + std::to_string(uid) + "\t0\t0\t0\n");
  };
  proc(2, "kthreadd", 0x00208040, me);
  proc(30, "theirs", 0x00400100, me + 1);
  proc(40, "mine", 0x00400100, me);
  fs::create_directories(root / "50");  // gone while listing: no files
  writeFile(root / "self" / "stat", "1 (x) S 1 1 1 0 -1 0 0\n");
  Procs procs(nullptr, root.string());
  EXPECT_EQ(procs.List(), (std::vector<Proc>{{.PID = 40, .Name = "mine"}}));
}

// A child process the test owns: started stopped-free, reaped in the end whatever happens.
class Child {
 public:
  // Runs sleep; with ignoreTerm the child ignores SIGTERM (kept across exec).
  explicit Child(bool ignoreTerm) {
    pid_ = ::fork();
    if (pid_ == 0) {
      if (ignoreTerm) ::signal(SIGTERM, SIG_IGN);
      ::execl("/bin/sleep", "sleep", "1000", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    fd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  int PID() const { return pid_; }
  // The signal that ended the child, or 0 when it still runs after a bounded wait.
  int EndedBy(int waitMs) {
    pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
    if (::poll(&p, 1, waitMs) != 1) return 0;
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return 0;
    reaped_ = true;
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
  }
  bool Running() {
    pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
    return ::poll(&p, 1, 0) == 0;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool reaped_ = false;
};

// Lists until the child shows up running sleep (it has exec'd by then); bounded.
std::optional<Proc> waitListed(Procs& procs, int pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& p : procs.List()) {
      if (p.PID == pid && p.Path.ends_with("/sleep")) return p;
    }
    std::this_thread::yield();
  }
  return std::nullopt;
}

TEST(ProcsReal, ListsAndQuitsAChild) {
  Procs procs;
  EXPECT_EQ(procs.SelfPID(), ::getpid());
  Child child(false);
  ASSERT_GT(child.PID(), 0);
  auto listed = waitListed(procs, child.PID());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->Name, "sleep");
  EXPECT_EQ(listed->Path, fs::canonical("/bin/sleep").string());
  EXPECT_EQ(listed->BundleID, "");
  const auto all = procs.List();
  EXPECT_TRUE(
      std::any_of(all.begin(), all.end(), [](const Proc& p) { return p.PID == ::getpid(); }));

  ASSERT_TRUE(procs.Terminate(child.PID()));
  EXPECT_EQ(child.EndedBy(20000), SIGTERM);
  // No process has the id pid_max: the system's error comes back unchanged.
  int pidMax = 0;
  std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
  ASSERT_GT(pidMax, 0);
  EXPECT_EQ(procs.Terminate(pidMax),
            Status(Fail("kill " + std::to_string(pidMax) + ": No such process")));
}

TEST(ProcsReal, ForceQuitEndsAChildThatIgnoresQuit) {
  Procs procs;
  Child child(true);
  ASSERT_TRUE(waitListed(procs, child.PID()));
  ASSERT_TRUE(procs.Terminate(child.PID()));
  // An ignored signal is dropped when it is sent, so the child is known to run on.
  EXPECT_TRUE(child.Running());
  ASSERT_TRUE(procs.ForceTerminate(child.PID()));
  EXPECT_EQ(child.EndedBy(20000), SIGKILL);
}

TEST(ProcsReal, ApplicationProcessesShowTheApplication) {
  TempFolder dir;
  const fs::path file = fs::path(dir.Path()) / "sleeper.desktop";
  writeFile(file, "[Desktop Entry]\nType=Application\nName=Sleeper\nExec=sleep\n");
  auto list = std::make_shared<const std::vector<Entry>>(std::vector<Entry>{
      {.Name = "Sleeper", .Path = file.string(), .BundleID = "sleeper.desktop"}});
  Procs procs([list] { return list; });
  Child child(false);
  auto listed = waitListed(procs, child.PID());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->Name, "Sleeper");
  EXPECT_EQ(listed->BundleID, "sleeper.desktop");
}

TEST(ProcsReal, RefusesGroupsAndReportsDenial) {
  Procs procs;
  // 0 and -1 would reach our own group and every process: they name no process.
  EXPECT_EQ(procs.Terminate(0), Status(Fail("kill 0: No such process")));
  EXPECT_EQ(procs.ForceTerminate(-1), Status(Fail("kill -1: No such process")));
  if (::getuid() != 0) {
    EXPECT_EQ(procs.Terminate(1), Status(Fail("kill 1: Operation not permitted")));
  }
}

}  // namespace
}  // namespace qev::desktop
