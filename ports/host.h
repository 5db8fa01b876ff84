#pragma once

// The services through which the core and the providers reach the operating system. The
// desktop program supplies real ones; fake.h has in-memory and no-op stand-ins.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "kernel/chan.h"
#include "kernel/context.h"
#include "kernel/error.h"

namespace qev::ports {

using Bytes = std::vector<std::uint8_t>;
using Time = std::chrono::system_clock::time_point;
using Duration = std::chrono::nanoseconds;
using Env = std::map<std::string, std::string>;

// Clipboard content; any part may be empty.
struct Paste {
  std::string Text;
  std::vector<std::string> Paths;
  Bytes PNG;
  bool operator==(const Paste&) const = default;
};

struct RunOpts {
  std::string CWD;  // empty: the current folder
  ports::Env Env;   // added to the inherited environment
  std::string Stdin;
};

struct RunResult {
  int Code = 0;
  std::string Stdout;
  std::string Stderr;
};

// A run can fail and still have output (a non-zero exit), so both come back.
using RunReply = std::pair<RunResult, Status>;

struct Spec {
  std::string Name;
  std::vector<std::string> Args;
  std::string CWD;
  ports::Env Env;
};

struct FileInfo {
  std::int64_t Size = 0;
  bool IsDir = false;
};

using Backdrop = int;
using Appearance = int;
using PermName = std::string;

struct Caps {
  Backdrop Glass = 0;
  bool NonActivating = false;
};

class FileStore {
 public:
  virtual ~FileStore() = default;
  virtual Status MkdirAll(const std::string& path) = 0;
  virtual Expected<Bytes> Read(const std::string& path) = 0;
  virtual Expected<std::vector<std::string>> ReadDir(const std::string& path) = 0;
  virtual Expected<FileInfo> Stat(const std::string& path) = 0;
  virtual Status Write(const std::string& path, const Bytes& data) = 0;
};

class UserData {
 public:
  virtual ~UserData() = default;
  virtual std::string Path(const std::vector<std::string>& parts) = 0;
  std::string Path() { return Path(std::vector<std::string>{}); }
  std::string Path(const std::string& part) { return Path(std::vector<std::string>{part}); }
};

class FsWatcher {
 public:
  virtual ~FsWatcher() = default;
  using Callback = std::function<void(const std::vector<std::string>&)>;
  // Returns the function that stops watching.
  virtual std::function<void()> Watch(const std::vector<std::string>& paths, Callback cb) = 0;
};

class Runner {
 public:
  virtual ~Runner() = default;
  virtual std::optional<std::string> Env(const std::string& name) = 0;
  virtual std::string OS() = 0;
  virtual RunReply Run(const kernel::Context& ctx, const std::string& name,
                       const std::vector<std::string>& args, const RunOpts& opts) = 0;
};

class Session {
 public:
  virtual ~Session() = default;
  virtual Status Kill() = 0;
  virtual std::shared_ptr<kernel::Chan<Bytes>> Stderr() = 0;
  virtual std::shared_ptr<kernel::Chan<Bytes>> Stdout() = 0;
  virtual Expected<int> Wait() = 0;
  virtual Expected<std::size_t> Write(const Bytes& data) = 0;
};

class Sessions {
 public:
  virtual ~Sessions() = default;
  virtual Expected<std::shared_ptr<Session>> Start(const kernel::Context& ctx,
                                                   const Spec& spec) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // A queue that delivers the time once, d after the call.
  virtual std::shared_ptr<kernel::Chan<Time>> After(Duration d) = 0;
  // Calls fn once, d after the call, on the clock's own thread (a manual clock's: the one that
  // moves it); the returned function stops a call still to come. fn must not wait on the clock.
  virtual kernel::CancelFunc AfterFunc(Duration d, std::function<void()> fn) = 0;
  virtual Time Now() = 0;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual Expected<Paste> Read() = 0;
  virtual Status Write(const Paste& p) = 0;
  // A count that moves whenever the content may have changed, where the host can tell at no
  // cost; absent where it cannot. While it stands still there is nothing new to read.
  virtual std::optional<std::uint64_t> Changes() { return std::nullopt; }
  // Blocks until that count differs from seen and returns it; none once stop is requested, and
  // at once where the host does not count changes.
  virtual std::optional<std::uint64_t> WaitChanges(std::uint64_t /*seen*/,
                                                   std::stop_token /*stop*/) {
    return std::nullopt;
  }
};

class Frontmost {
 public:
  virtual ~Frontmost() = default;
  virtual void Capture() = 0;
  virtual void Restore() = 0;
  virtual void SynthesizePaste() = 0;
};

class Permissions {
 public:
  virtual ~Permissions() = default;
  virtual void Request(const PermName& name) = 0;
  virtual bool State(const PermName& name) = 0;
};

class LoginItem {
 public:
  virtual ~LoginItem() = default;
  virtual bool Enabled() = 0;
  virtual Status Set(bool on) = 0;
};

class Panel {
 public:
  virtual ~Panel() = default;
  virtual ports::Caps Caps() = 0;
  virtual void Hide() = 0;
  virtual void SetAppearance(Appearance a) = 0;
  virtual void Show() = 0;
  virtual bool Visible() = 0;
};

// One service of each kind; any may be empty.
struct Host {
  std::shared_ptr<FileStore> Files;
  std::shared_ptr<ports::UserData> UserData;
  std::shared_ptr<FsWatcher> Watcher;
  std::shared_ptr<Runner> Process;
  std::shared_ptr<ports::Sessions> Sessions;
  std::shared_ptr<ports::Clock> Clock;
  std::shared_ptr<ports::Clipboard> Clipboard;
  std::shared_ptr<ports::Frontmost> Frontmost;
  std::shared_ptr<Permissions> Perms;
  std::shared_ptr<LoginItem> Login;
};

}  // namespace qev::ports
