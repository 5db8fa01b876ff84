#pragma once

// In-memory and no-op services, so the core and the providers run without a desktop.

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "kernel/clock.h"
#include "ports/host.h"

namespace qev::ports {

// A Host filled with the in-memory and no-op services below.
Host Fake();

// Joins and cleans a slash-separated path: no doubled separators, "." and ".." resolved.
std::string CleanPath(const std::string& path);

class MemFS final : public FileStore {
 public:
  Status MkdirAll(const std::string& path) override;
  Expected<Bytes> Read(const std::string& path) override;
  Expected<std::vector<std::string>> ReadDir(const std::string& path) override;
  Expected<FileInfo> Stat(const std::string& path) override;
  Status Write(const std::string& path, const Bytes& data) override;

 private:
  std::mutex mu_;
  std::map<std::string, Bytes> files_;
};

// The user-data folder under "/tmp/qev-fake", whatever the system.
class MemUserData final : public UserData {
 public:
  using UserData::Path;
  std::string Path(const std::vector<std::string>& parts) override;
};

class NoopWatcher final : public FsWatcher {
 public:
  std::function<void()> Watch(const std::vector<std::string>& paths, Callback cb) override;
};

class NoopRunner final : public Runner {
 public:
  std::optional<std::string> Env(const std::string& name) override;
  std::string OS() override;
  RunReply Run(const kernel::Context& ctx, const std::string& name,
               const std::vector<std::string>& args, const RunOpts& opts) override;
};

class NoopSessions final : public Sessions {
 public:
  Expected<std::shared_ptr<Session>> Start(const kernel::Context& ctx, const Spec& spec) override;
};

// The system clock (kept in the kernel, which falls back to it).
using RealClock = kernel::RealClock;

class MemClipboard final : public Clipboard {
 public:
  Expected<Paste> Read() override;
  Status Write(const Paste& p) override;
  int Writes();

 private:
  std::mutex mu_;
  Paste last_;
  int writes_ = 0;
};

struct FrontmostCounts {
  int Captures = 0;
  int Restores = 0;
  int Pastes = 0;
  bool operator==(const FrontmostCounts&) const = default;
};

class MemFrontmost final : public Frontmost {
 public:
  void Capture() override;
  void Restore() override;
  void SynthesizePaste() override;
  FrontmostCounts Counts();

 private:
  std::mutex mu_;
  FrontmostCounts counts_;
};

class NoopPerms final : public Permissions {
 public:
  void Request(const PermName&) override {}
  bool State(const PermName&) override { return false; }
};

class NoopLogin final : public LoginItem {
 public:
  bool Enabled() override { return false; }
  Status Set(bool) override { return Ok(); }
};

}  // namespace qev::ports
