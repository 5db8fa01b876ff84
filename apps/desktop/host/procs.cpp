#include "apps/desktop/host/procs.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>
#include "apps/desktop/host/glib_ptr.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fmt/format.h>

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
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > 65536) break;
  }
  ::close(fd);
  return out;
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

std::string baseName(std::string_view path) {
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string realPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  return resolved ? std::string(resolved.get()) : path;
}

Status signalProcess(int pid, int sig) {
  // 0 and negative ids address process groups or every process we may signal.
  if (pid <= 0) return Fail(fmt::format("kill {}: {}", pid, std::strerror(ESRCH)));
  if (::kill(pid, sig) != 0) return Fail(fmt::format("kill {}: {}", pid, std::strerror(errno)));
  return Ok();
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
  // After comm: state(3) ppid pgrp session tty_nr tpgid flags(9).
  std::string_view rest = text.substr(close + 1);
  for (int field = 3; field <= 9; ++field) {
    auto start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    rest = rest.substr(start);
    auto end = rest.find(' ');
    std::string_view value = rest.substr(0, end);
    if (field == 9) {
      auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), out.flags);
      if (ec != std::errc()) return std::nullopt;
      return out;
    }
    if (end == std::string_view::npos) return std::nullopt;
    rest = rest.substr(end);
  }
  return std::nullopt;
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
  std::string base = baseName(exe);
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
  std::unique_ptr<gchar*, StrvFree> args(argv);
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
    std::unique_ptr<GKeyFile, KeyFileFree> kf(g_key_file_new());
    if (!g_key_file_load_from_file(kf.get(), e.Path.c_str(), G_KEY_FILE_NONE, nullptr)) continue;
    std::unique_ptr<gchar, GFree> exec(
        g_key_file_get_string(kf.get(), "Desktop Entry", "Exec", nullptr));
    if (!exec) continue;
    auto program = execProgram(exec.get());
    if (!program) continue;
    std::unique_ptr<gchar, GFree> found(g_find_program_in_path(program->c_str()));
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
  std::vector<Proc> out;
  std::unique_ptr<DIR, DirClose> dir(::opendir(root_.c_str()));
  if (!dir) return out;
  while (dirent* e = ::readdir(dir.get())) {
    int pid = 0;
    const std::string_view name = e->d_name;
    auto [p, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (ec != std::errc() || p != name.data() + name.size() || pid <= 0) continue;
    const std::string base = root_ + "/" + std::string(name);
    auto stat = readSmall(base + "/stat");
    auto st = stat ? parseStat(*stat) : std::nullopt;
    if (!st || (st->flags & pfKthread)) continue;
    auto status = readSmall(base + "/status");
    auto uid = status ? realUID(*status) : std::nullopt;
    if (!uid || *uid != me) continue;

    Proc proc{.PID = pid, .Path = readLink(base + "/exe")};
    proc.Name = procName(proc.Path, st->comm);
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

Status Procs::Terminate(int pid) {
  return signalProcess(pid, SIGTERM);
}

Status Procs::ForceTerminate(int pid) {
  return signalProcess(pid, SIGKILL);
}

}  // namespace qev::desktop
