#pragma once

// In-memory and no-op services, so the core and the providers run without a desktop.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <ostream>
#include <thread>

#include "kernel/clock.h"
#include "ports/desktop.h"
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

// One call a RecordingDesktop received: the method's name and its arguments as text (an enum by
// its Name, a number in decimal).
struct DesktopCall {
  std::string Op;
  std::vector<std::string> Args;
  bool operator==(const DesktopCall&) const = default;
};
std::ostream& operator<<(std::ostream& os, const DesktopCall& c);

// Records every call and succeeds, unless told otherwise: a call can be made to fail, searches
// find what was listed for their text (or wait for their context to end), the radio reads as
// set.
class RecordingDesktop final : public Desktop {
 public:
  Status Sleep() override { return record("Sleep"); }
  Status LockScreen() override { return record("LockScreen"); }
  Status LogOut() override { return record("LogOut"); }
  Status Restart() override { return record("Restart"); }
  Status ShutDown() override { return record("ShutDown"); }
  Status EmptyTrash() override { return record("EmptyTrash"); }
  Status EjectAll() override { return record("EjectAll"); }
  Status ToggleDarkMode() override { return record("ToggleDarkMode"); }
  Status ToggleHiddenFiles() override { return record("ToggleHiddenFiles"); }
  Status QuitAllApps() override { return record("QuitAllApps"); }
  Status OpenPath(const std::string& path) override { return record("OpenPath", {path}); }
  Status OpenLink(const std::string& link) override { return record("OpenLink", {link}); }
  Status OpenDefaultApp(AppKind kind) override;
  Status OpenSettings(SettingsPanel panel) override;
  Expected<std::vector<std::string>> FindFiles(const kernel::Context& ctx, const std::string& text,
                                               const std::string& folder, int limit) override;
  Expected<WiFiState> WiFi() override;
  Status ToggleWiFi() override { return record("ToggleWiFi"); }
  Words Names() override;
  std::string AppName(AppKind kind) override;

  std::vector<DesktopCall> Calls();
  // Waits until n calls were recorded; false when they were not within limit.
  bool WaitCalls(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10));

  // Every later call of op fails with message.
  void FailWith(const std::string& op, const std::string& message);
  // What FindFiles finds for text; an unlisted text finds nothing.
  void Found(const std::string& text, std::vector<std::string> paths);
  // FindFiles waits for its context to end and then finds nothing.
  void BlockFinds();
  void SetWiFi(WiFiState state);
  void SetNames(Words words);
  // The application name for kind; the plain name until set.
  void SetAppName(AppKind kind, std::string name);

 private:
  Status record(std::string op, std::vector<std::string> args = {});

  std::mutex mu_;
  std::condition_variable_any changed_;
  std::vector<DesktopCall> calls_;
  std::map<std::string, std::string> failures_;
  std::map<std::string, std::vector<std::string>> found_;
  Words words_;
  std::map<AppKind, std::string> appNames_;
  bool blockFinds_ = false;
  WiFiState wifi_;
};

}  // namespace qev::ports
