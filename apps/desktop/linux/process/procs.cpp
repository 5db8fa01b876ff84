#include "apps/desktop/linux/process/procs.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include "apps/desktop/linux/fd.h"
#include "apps/desktop/linux/glib_ptr.h"
#include "contrib/common/text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace qev::desktop {

namespace {

using contrib::processes::Proc;

// The kernel marks its own threads with this task flag.
constexpr unsigned long pfKthread = 0x00200000;

struct DirClose {
  void operator()(DIR* d) const { ::closedir(d); }
};
// Small /proc files in one read; none when the process is gone or hidden from us.
std::optional<std::string> readSmall(const std::string& path) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > 65536) break;
  }
  return out;
}

// Whether the process at base has a command line. Read only where the answer matters: reading
// it waits on the process's memory, which a process stuck in the kernel may hold.
bool commandLine(const std::string& base, int pid, const procStat& st) {
  if (pid != 2 && st.ppid != 2) return true;
  auto text = readSmall(base + "/cmdline");
  return text && !text->empty();
}

// The stat of the process at base when it is one of user's own programs, never a kernel thread:
// what the list offers, and what a quit checks again before it signals.
std::optional<procStat> ownProcess(const std::string& base, int pid, unsigned user) {
  auto stat = readSmall(base + "/stat");
  auto st = stat ? parseStat(*stat) : std::nullopt;
  if (!st || (st->flags & pfKthread)) return std::nullopt;
  auto status = readSmall(base + "/status");
  auto uid = status ? realUID(*status) : std::nullopt;
  if (!uid || *uid != user || kernelThread(pid, *st, commandLine(base, pid, *st))) {
    return std::nullopt;
  }
  return st;
}

std::string readLink(const std::string& path) {
  char buf[PATH_MAX];
  ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string out(buf, static_cast<std::size_t>(n));
  // An executable replaced since it started (an upgrade) still names its old path.
  static constexpr std::string_view deleted = " (deleted)";
  if (out.ends_with(deleted)) out.resize(out.size() - deleted.size());
  return out;
}

std::string realPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  return resolved ? std::string(resolved.get()) : path;
}

Status errnoStatus(int err) {
  return Fail(std::strerror(err));
}

}  // namespace

std::optional<procStat> parseStat(std::string_view text) {
  // "PID (comm) state ppid ...": comm may hold spaces and parentheses, so it ends at the last
  // ")".
  auto open = text.find('(');
  auto close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  procStat out{.comm = std::string(text.substr(open + 1, close - open - 1))};
  // After comm: state(3) ppid(4) pgrp session tty_nr tpgid flags(9) ... starttime(22).
  std::string_view rest = text.substr(close + 1);
  for (int field = 3; field <= 22; ++field) {
    auto start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    rest = rest.substr(start);
    auto end = std::min(rest.find_first_of(" \n"), rest.size());
    std::string_view value = rest.substr(0, end);
    rest = rest.substr(end);
    auto number = [value](auto& into) {
      auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), into);
      return ec == std::errc() && p == value.data() + value.size();
    };
    if (field == 4 && !number(out.ppid)) return std::nullopt;
    if (field == 9 && !number(out.flags)) return std::nullopt;
    if (field == 22) return number(out.started) ? std::optional(out) : std::nullopt;
  }
  return std::nullopt;
}

bool kernelThread(int pid, const procStat& st, bool commandLine) {
  if (st.flags & pfKthread) return true;
  // kthreadd (PID 2) starts every kernel thread, and none has a command line. Inside a container
  // PID 2 may be an ordinary program, which has one.
  return (pid == 2 || st.ppid == 2) && !commandLine;
}

std::optional<unsigned> realUID(std::string_view status) {
  std::size_t at = 0;
  while (at < status.size()) {
    auto end = status.find('\n', at);
    std::string_view line = status.substr(at, end == std::string_view::npos ? end : end - at);
    if (line.starts_with("Uid:")) {
      line.remove_prefix(4);
      auto start = line.find_first_not_of(" \t");
      if (start == std::string_view::npos) return std::nullopt;
      unsigned uid = 0;
      auto [p, ec] = std::from_chars(line.data() + start, line.data() + line.size(), uid);
      if (ec != std::errc()) return std::nullopt;
      return uid;
    }
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return std::nullopt;
}

std::string procName(std::string_view exe, std::string_view comm) {
  // No readable executable gives no name of its own (where BaseName would give ".").
  std::string base = exe.empty() ? std::string() : contrib::common::BaseName(exe);
  if (base.empty()) return std::string(comm);
  if (comm.empty()) return base;
  // The kernel keeps 15 bytes of the name.
  if (std::string_view(base).substr(0, 15) == comm) return base;
  return std::string(comm);
}

std::optional<std::string> execProgram(std::string_view exec) {
  gint argc = 0;
  gchar** argv = nullptr;
  if (!g_shell_parse_argv(std::string(exec).c_str(), &argc, &argv, nullptr)) return std::nullopt;
  Strv args(argv);
  if (argc < 1) return std::nullopt;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    const bool fieldCode = a.size() == 2 && a[0] == '%';
    if (!fieldCode && !a.starts_with('-')) return std::nullopt;
  }
  return std::string(argv[0]);
}

std::map<std::string, std::pair<std::string, std::string>> appPrograms(
    const std::vector<contrib::apps::Entry>& entries) {
  std::map<std::string, std::pair<std::string, std::string>> out;
  std::map<std::string, int> uses;
  for (const auto& e : entries) {
    KeyFile kf(g_key_file_new());
    if (!g_key_file_load_from_file(kf.get(), e.Path.c_str(), G_KEY_FILE_NONE, nullptr)) continue;
    GText exec(g_key_file_get_string(kf.get(), "Desktop Entry", "Exec", nullptr));
    if (!exec) continue;
    auto program = execProgram(exec.get());
    if (!program) continue;
    GText found(g_find_program_in_path(program->c_str()));
    if (!found) continue;
    std::string path = realPath(found.get());
    if (++uses[path] == 1) {
      out[path] = {e.Name, e.BundleID};
    } else {
      out.erase(path);
    }
  }
  return out;
}

std::map<std::string, Procs::app> Procs::programs() {
  contrib::apps::Entries list = installed_ ? installed_() : nullptr;
  std::lock_guard lock(mu_);
  if (list != seen_) {
    seen_ = list;
    byProgram_.clear();
    if (list) {
      for (auto& [path, a] : appPrograms(*list)) byProgram_[path] = {a.first, a.second};
    }
  }
  return byProgram_;
}

std::vector<Proc> Procs::List() {
  const auto apps = programs();
  const unsigned me = ::getuid();
  const int self = SelfPID();
  std::vector<Proc> out;
  std::unique_ptr<DIR, DirClose> dir(::opendir(root_.c_str()));
  if (!dir) return out;
  while (dirent* e = ::readdir(dir.get())) {
    int pid = 0;
    const std::string_view name = e->d_name;
    auto [p, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // PID 1 starts and keeps the system: quitting it takes everything down, so it is never offered,
    // not even to root.
    if (ec != std::errc() || p != name.data() + name.size() || pid <= 1) continue;
    const std::string base = root_ + "/" + std::string(name);
    auto st = ownProcess(base, pid, me);
    if (!st) continue;

    Proc proc{.PID = pid, .Path = readLink(base + "/exe"), .Started = st->started};
    proc.Name = procName(proc.Path, st->comm);
    // The launcher itself and its web view's helpers are not applications to quit; what it
    // started for the user is.
    if (pid == self || (st->ppid == self && proc.Name.starts_with("WebKit"))) continue;
    if (auto known = apps.find(proc.Path); known != apps.end() && !proc.Path.empty()) {
      proc.Name = known->second.name;
      proc.BundleID = known->second.id;
    }
    out.push_back(std::move(proc));
  }
  return out;
}

int Procs::SelfPID() {
  return static_cast<int>(::getpid());
}

bool Procs::isListed(int pid, std::uint64_t started) {
  auto st = ownProcess(root_ + "/" + std::to_string(pid), pid, ::getuid());
  return st && st->started == started;
}

Status Procs::signal(int pid, std::uint64_t started, int sig) {
  // 0 and negative ids address process groups or every process we may signal; 1 is never ours
  // to end.
  if (pid <= 1) return errnoStatus(ESRCH);
  // The descriptor holds on to whichever process has the id now. When the checks then find the
  // listed process under the id, the descriptor is that process: the id cannot have passed to
  // another in between while the listed one still had it. A signal sent through it reaches no
  // other process, even if this one ends first and its id is reused.
  const Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd && errno == ESRCH) return errnoStatus(ESRCH);
  // Where the kernel cannot give a descriptor, the check still keeps the signal from an id that
  // passed on long ago; only a reuse in the instant between check and kill gets through.
  if (!isListed(pid, started)) return errnoStatus(ESRCH);
  const long sent =
      pidfd ? ::syscall(SYS_pidfd_send_signal, pidfd.get(), sig, nullptr, 0) : ::kill(pid, sig);
  if (sent != 0) return errnoStatus(errno);
  return Ok();
}

Status Procs::Terminate(int pid, std::uint64_t started) {
  return signal(pid, started, SIGTERM);
}

Status Procs::ForceTerminate(int pid, std::uint64_t started) {
  return signal(pid, started, SIGKILL);
}

}  // namespace qev::desktop
