#pragma once

// The running processes of this user, read from /proc, ended with SIGTERM or SIGKILL.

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

  Status ForceTerminate(int pid) override;
  // This user's processes; kernel threads and other users' processes are left out.
  std::vector<contrib::processes::Proc> List() override;
  int SelfPID() override;
  Status Terminate(int pid) override;

 private:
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
  unsigned long flags = 0;
};
// The command name and flags of a /proc/PID/stat line; none when it does not parse.
std::optional<procStat> parseStat(std::string_view text);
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
