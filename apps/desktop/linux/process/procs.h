#pragma once

// The running processes of this user, read from /proc, ended with SIGTERM or SIGKILL.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contrib/apps/apps.h"
#include "contrib/processes/processes.h"

namespace qev::desktop {

class Procs final : public contrib::processes::Snapshot {
 public:
  // installed gives the installed applications (it may be empty): a process running an
  // application's program is listed under that application's name and desktop-file id.
  explicit Procs(std::function<contrib::apps::Entries()> installed = nullptr,
                 std::string procRoot = "/proc")
      : installed_(std::move(installed)), root_(std::move(procRoot)) {}

  // Both signal the process only when pid still names the listed process: started at that time,
  // this user's, and no kernel thread; otherwise "No such process".
  Status ForceTerminate(int pid, std::uint64_t started) override;
  // This user's processes; PID 1, kernel threads, other users' processes and this program's own
  // (itself and its web view's WebKit processes) are left out.
  std::vector<contrib::processes::Proc> List() override;
  int SelfPID() override;
  Status Terminate(int pid, std::uint64_t started) override;

 private:
  // Whether pid is, as read now, the process List gave with that start time.
  bool isListed(int pid, std::uint64_t started);
  Status signal(int pid, std::uint64_t started, int sig);

  struct app {
    std::string name;
    std::string id;
  };
  // Program path -> application, rebuilt when the catalog hands out a new list.
  std::map<std::string, app> programs();

  std::function<contrib::apps::Entries()> installed_;
  std::string root_;
  std::mutex mu_;
  contrib::apps::Entries seen_;
  std::map<std::string, app> byProgram_;
};

// ---- internal, exposed for tests ----

struct procStat {
  std::string comm;
  int ppid = 0;
  unsigned long flags = 0;
  std::uint64_t started = 0;  // clock ticks after boot
};
// The command name, parent, flags and start time of a /proc/PID/stat line; none when it does
// not parse.
std::optional<procStat> parseStat(std::string_view text);
// A thread of the kernel's own rather than a program's, by its stat and whether
// /proc/PID/cmdline holds anything.
bool kernelThread(int pid, const procStat& st, bool commandLine);
// The real user id of a /proc/PID/status text.
std::optional<unsigned> realUID(std::string_view status);
// What a process is called: its executable's base name, unless comm says it renamed itself or
// runs a script (comm is the executable's name cut to 15 bytes otherwise).
std::string procName(std::string_view exe, std::string_view comm);
// The program an Exec line starts, when it starts one program on its own: only options and
// field codes may follow it (an interpreter given a script, a wrapper given a command, or an
// assignment through env would make every process of that program look like the application).
std::optional<std::string> execProgram(std::string_view exec);
// Program path -> application over the entries' desktop files; a program that two
// applications start belongs to neither. Paths are resolved through $PATH and symbolic links.
std::map<std::string, std::pair<std::string, std::string>> appPrograms(
    const std::vector<contrib::apps::Entry>& entries);

}  // namespace qev::desktop
