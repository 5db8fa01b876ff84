#include "apps/desktop/linux/process/procs.h"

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

// A /proc/PID/stat line with the fields the listing reads; the others are zero.
std::string statLine(int pid, const std::string& comm, int ppid, unsigned long flags,
                     std::uint64_t started) {
  std::string out = std::to_string(pid) + " (" + comm + ") S " + std::to_string(ppid) +
                    " 1 1 0 -1 " + std::to_string(flags);
  for (int field = 10; field < 22; ++field) out += " 0";
  return out + " " + std::to_string(started) + " 6000 400\n";
}

TEST(ProcsParsing, StatStatusAndNames) {
  struct Stat {
    std::string line;
    std::optional<procStat> want;
  } stats[] = {
      {"42 (Web Content) S 1 42 42 0 -1 4194560 100 0 0 0 3 1 0 0 20 0 12 0 37380 3133440 417",
       procStat{.comm = "Web Content", .ppid = 1, .flags = 4194560, .started = 37380}},
      // A name with ") " in it ends at the last parenthesis.
      {statLine(7, "a) b)", 900, 2129984, 18446744073709551615ull),
       procStat{
           .comm = "a) b)", .ppid = 900, .flags = 2129984, .started = 18446744073709551615ull}},
      // The start time ends the line.
      {"9 (x) S 2 0 0 0 -1 2129984 0 0 0 0 0 0 0 0 20 0 1 0 55\n",
       procStat{.comm = "x", .ppid = 2, .flags = 2129984, .started = 55}},
      {"garbage", std::nullopt},
      {"1 (x) S 1 2", std::nullopt},
      {"1 (x) S 1 1 1 0 -1 0 0\n", std::nullopt},  // no start time
      {"9 (x) S 2 0 0 0 -1 2129984 0 0 0 0 0 0 0 0 20 0 1 0 5x", std::nullopt},
      {"9 (x) S p 0 0 0 -1 2129984 0 0 0 0 0 0 0 0 20 0 1 0 5", std::nullopt},
  };
  for (const auto& c : stats) {
    auto got = parseStat(c.line);
    EXPECT_EQ(got.has_value(), c.want.has_value()) << c.line;
    if (!got || !c.want) continue;
    EXPECT_EQ(got->comm, c.want->comm) << c.line;
    EXPECT_EQ(got->ppid, c.want->ppid) << c.line;
    EXPECT_EQ(got->flags, c.want->flags) << c.line;
    EXPECT_EQ(got->started, c.want->started) << c.line;
  }

  struct Kernel {
    int pid;
    procStat st;
    bool commandLine;
    bool kernel;
  } threads[] = {
      {2, {.ppid = 0, .flags = 0x00208040}, false, true},     // kthreadd
      {15, {.ppid = 2, .flags = 0x04208060}, false, true},    // a worker
      {16, {.ppid = 2, .flags = 0}, false, true},             // kthreadd's child, flag or not
      {17, {.ppid = 900, .flags = 0x00200000}, true, true},   // the flag alone
      {2, {.ppid = 0, .flags = 0x00400100}, true, false},     // PID 2 of a container
      {18, {.ppid = 2, .flags = 0x00400100}, true, false},    // and its child
      {40, {.ppid = 1, .flags = 0x00400100}, true, false},    // a program
      {41, {.ppid = 40, .flags = 0x00400140}, false, false},  // one that has ended
  };
  for (const auto& c : threads) {
    EXPECT_EQ(kernelThread(c.pid, c.st, c.commandLine), c.kernel) << c.pid << " " << c.st.ppid;
  }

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

// A fake /proc: stat and status files under a folder of the test's own.
class FakeProc {
 public:
  // cmdline as /proc shows it: arguments each ended by a zero byte; kernel threads have none.
  void Add(int pid, const std::string& comm, int ppid, unsigned long flags, unsigned uid,
           std::uint64_t started, std::optional<std::string> cmdline = std::nullopt) {
    const fs::path p = fs::path(dir_.Path()) / std::to_string(pid);
    writeFile(p / "stat", statLine(pid, comm, ppid, flags, started));
    writeFile(p / "status", "Name:\t" + comm + "\nUid:\t" + std::to_string(uid) + "\t0\t0\t0\n");
    writeFile(p / "cmdline", cmdline.value_or(comm + std::string(1, '\0')));
  }
  std::string Root() const { return dir_.Path(); }

 private:
  TempFolder dir_;
};

TEST(ProcsList, LeavesOutInitKernelThreadsAndOtherUsers) {
  FakeProc root;
  const unsigned me = ::getuid();
  // Owned by this user, as every process is when Qev runs as root.
  root.Add(1, "systemd", 0, 0x00400100, me, 4);
  root.Add(2, "kthreadd", 0, 0x00208040, me, 5, "");
  root.Add(3, "kworker/0:0", 2, 0x04208060, me, 6, "");
  root.Add(4, "odd-kthread", 2, 0, me, 6, "");
  root.Add(30, "theirs", 1, 0x00400100, me + 1, 90);
  root.Add(40, "mine", 1, 0x00400100, me, 100);
  fs::create_directories(fs::path(root.Root()) / "50");  // gone while listing: no files
  writeFile(fs::path(root.Root()) / "self" / "stat", statLine(1, "x", 0, 0, 1));
  Procs procs(nullptr, root.Root());
  EXPECT_EQ(procs.List(), (std::vector<Proc>{{.PID = 40, .Name = "mine", .Started = 100}}));

  // In a container PID 2 and its children may be programs like any other.
  FakeProc container;
  container.Add(1, "init", 0, 0x00400100, me, 4);
  container.Add(2, "bash", 0, 0x00400100, me, 5);
  container.Add(7, "sleep", 2, 0x00400000, me, 9);
  Procs inside(nullptr, container.Root());
  auto listed = inside.List();
  std::sort(listed.begin(), listed.end(),
            [](const Proc& a, const Proc& b) { return a.PID < b.PID; });
  EXPECT_EQ(listed, (std::vector<Proc>{{.PID = 2, .Name = "bash", .Started = 5},
                                       {.PID = 7, .Name = "sleep", .Started = 9}}));
}

TEST(ProcsList, LeavesOutThisProgramAndItsWebProcesses) {
  FakeProc root;
  const unsigned me = ::getuid();
  const int self = ::getpid();
  root.Add(self, "qev-desktop", 1, 0x00400100, me, 10);
  // The kernel keeps 15 bytes of a program's name.
  root.Add(self + 1, "WebKitWebProces", self, 0x00400100, me, 11);
  root.Add(self + 2, "WebKitNetworkPr", self, 0x00400100, me, 12);
  root.Add(self + 3, "gedit", self, 0x00400100, me, 13);         // started for the user
  root.Add(self + 4, "WebKitWebProces", 1, 0x00400100, me, 14);  // another program's
  Procs procs(nullptr, root.Root());
  auto listed = procs.List();
  std::sort(listed.begin(), listed.end(),
            [](const Proc& a, const Proc& b) { return a.PID < b.PID; });
  EXPECT_EQ(listed,
            (std::vector<Proc>{{.PID = self + 3, .Name = "gedit", .Started = 13},
                               {.PID = self + 4, .Name = "WebKitWebProces", .Started = 14}}));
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
  EXPECT_FALSE(
      std::any_of(all.begin(), all.end(), [](const Proc& p) { return p.PID == ::getpid(); }));

  EXPECT_GT(listed->Started, 0u);

  ASSERT_TRUE(procs.Terminate(child.PID(), listed->Started));
  EXPECT_EQ(child.EndedBy(20000), SIGTERM);
  // Ended and reaped: its row names no process any more.
  EXPECT_EQ(procs.Terminate(child.PID(), listed->Started), Status(Fail("No such process")));
  EXPECT_EQ(procs.ForceTerminate(child.PID(), listed->Started), Status(Fail("No such process")));
  // No process has the id pid_max.
  int pidMax = 0;
  std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
  ASSERT_GT(pidMax, 0);
  EXPECT_EQ(procs.Terminate(pidMax, 0), Status(Fail("No such process")));
}

// A row outlives its process and the id passes to another: that one started later, so Enter on
// the row must leave it alone.
TEST(ProcsReal, AReusedIdIsNotSignalled) {
  Procs procs;
  Child child(false);
  auto listed = waitListed(procs, child.PID());
  ASSERT_TRUE(listed);
  for (std::uint64_t stale : {listed->Started - 1, listed->Started + 1, std::uint64_t{0}}) {
    EXPECT_EQ(procs.Terminate(child.PID(), stale), Status(Fail("No such process"))) << stale;
    EXPECT_EQ(procs.ForceTerminate(child.PID(), stale), Status(Fail("No such process"))) << stale;
  }
  EXPECT_TRUE(child.Running());
  ASSERT_TRUE(procs.ForceTerminate(child.PID(), listed->Started));
  EXPECT_EQ(child.EndedBy(20000), SIGKILL);
}

// The same id and start time read back as another user's process, or as a kernel thread: no
// signal either way.
TEST(ProcsReal, TheOwnerAndKindAreCheckedAtEnter) {
  Child child(false);
  ASSERT_GT(child.PID(), 0);
  const unsigned me = ::getuid();
  struct Case {
    const char* what;
    int ppid;
    unsigned long flags;
    unsigned uid;
  } cases[] = {
      {"another user's", 1, 0x00400000, me + 1},
      {"a kernel thread", 2, 0x00200040, me},
  };
  for (const auto& c : cases) {
    FakeProc root;
    root.Add(child.PID(), "sleep", c.ppid, c.flags, c.uid, 777, "");
    Procs procs(nullptr, root.Root());
    EXPECT_EQ(procs.ForceTerminate(child.PID(), 777), Status(Fail("No such process"))) << c.what;
  }
  EXPECT_TRUE(child.Running());
}

TEST(ProcsReal, ForceQuitEndsAChildThatIgnoresQuit) {
  Procs procs;
  Child child(true);
  auto listed = waitListed(procs, child.PID());
  ASSERT_TRUE(listed);
  ASSERT_TRUE(procs.Terminate(child.PID(), listed->Started));
  // An ignored signal is dropped when it is sent, so the child is known to run on.
  EXPECT_TRUE(child.Running());
  ASSERT_TRUE(procs.ForceTerminate(child.PID(), listed->Started));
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

TEST(ProcsReal, RefusesGroupsAndInit) {
  Procs procs;
  // 0 and -1 would reach our own group and every process; 1 is the system's first process,
  // whoever runs Qev. None names a process that may be ended.
  std::uint64_t initStart = 0;
  if (auto stat = std::ifstream("/proc/1/stat"); stat) {
    std::string line;
    std::getline(stat, line);
    if (auto st = parseStat(line)) initStart = st->started;
  }
  EXPECT_EQ(procs.Terminate(0, 0), Status(Fail("No such process")));
  EXPECT_EQ(procs.ForceTerminate(-1, 0), Status(Fail("No such process")));
  EXPECT_EQ(procs.Terminate(1, initStart), Status(Fail("No such process")));
  const auto all = procs.List();
  EXPECT_TRUE(std::none_of(all.begin(), all.end(), [](const Proc& p) { return p.PID == 1; }));
}

}  // namespace
}  // namespace qev::desktop
