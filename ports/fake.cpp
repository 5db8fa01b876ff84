#include "ports/fake.h"

#include <algorithm>
#include <set>

namespace qev::ports {

Host Fake() {
  return Host{
      .Files = std::make_shared<MemFS>(),
      .UserData = std::make_shared<MemUserData>(),
      .Watcher = std::make_shared<NoopWatcher>(),
      .Process = std::make_shared<NoopRunner>(),
      .Sessions = std::make_shared<NoopSessions>(),
      .Clock = std::make_shared<RealClock>(),
      .Clipboard = std::make_shared<MemClipboard>(),
      .Frontmost = std::make_shared<MemFrontmost>(),
      .Perms = std::make_shared<NoopPerms>(),
      .Login = std::make_shared<NoopLogin>(),
  };
}

std::string CleanPath(const std::string& path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (!rooted) {
        out.push_back("..");
      }
      continue;
    }
    out.push_back(std::move(part));
  }
  std::string joined = rooted ? "/" : "";
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (k) joined += '/';
    joined += out[k];
  }
  return joined.empty() ? "." : joined;
}

// ---- MemFS ----

Status MemFS::MkdirAll(const std::string&) {
  return Ok();
}

Expected<Bytes> MemFS::Read(const std::string& path) {
  std::lock_guard lock(mu_);
  auto it = files_.find(path);
  if (it == files_.end()) return Fail("missing");
  return it->second;
}

Expected<std::vector<std::string>> MemFS::ReadDir(const std::string& path) {
  std::string prefix = path;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  std::lock_guard lock(mu_);
  std::set<std::string> seen;
  std::vector<std::string> names;
  for (const auto& [p, _] : files_) {
    if (p.size() <= prefix.size() || p.compare(0, prefix.size(), prefix) != 0) continue;
    std::string first = p.substr(prefix.size(), p.find('/', prefix.size()) - prefix.size());
    if (seen.insert(first).second) names.push_back(std::move(first));
  }
  return names;
}

Expected<FileInfo> MemFS::Stat(const std::string& path) {
  std::lock_guard lock(mu_);
  auto it = files_.find(path);
  if (it == files_.end()) return Fail("missing");
  return FileInfo{.Size = static_cast<std::int64_t>(it->second.size()), .IsDir = false};
}

Status MemFS::Write(const std::string& path, const Bytes& data) {
  std::lock_guard lock(mu_);
  files_[path] = data;
  return Ok();
}

// ---- no-op services ----

std::string MemUserData::Path(const std::vector<std::string>& parts) {
  std::string joined = "/tmp/qev-fake";
  for (const auto& p : parts) joined += "/" + p;
  return CleanPath(joined);
}

std::function<void()> NoopWatcher::Watch(const std::vector<std::string>&, Callback) {
  return [] {};
}

std::optional<std::string> NoopRunner::Env(const std::string&) {
  return std::nullopt;
}
std::string NoopRunner::OS() {
  return "darwin";
}
RunReply NoopRunner::Run(const kernel::Context&, const std::string&,
                         const std::vector<std::string>&, const RunOpts&) {
  return {RunResult{}, Fail("no process")};
}

Expected<std::shared_ptr<Session>> NoopSessions::Start(const kernel::Context&, const Spec&) {
  return Fail("no session");
}

// ---- MemClipboard, MemFrontmost ----

Expected<Paste> MemClipboard::Read() {
  std::lock_guard lock(mu_);
  return last_;
}

Status MemClipboard::Write(const Paste& p) {
  std::lock_guard lock(mu_);
  last_ = p;
  ++writes_;
  return Ok();
}

int MemClipboard::Writes() {
  std::lock_guard lock(mu_);
  return writes_;
}

void MemFrontmost::Capture() {
  std::lock_guard lock(mu_);
  ++counts_.Captures;
}
void MemFrontmost::Restore() {
  std::lock_guard lock(mu_);
  ++counts_.Restores;
}
void MemFrontmost::SynthesizePaste() {
  std::lock_guard lock(mu_);
  ++counts_.Pastes;
}
FrontmostCounts MemFrontmost::Counts() {
  std::lock_guard lock(mu_);
  return counts_;
}

// ---- RecordingDesktop ----

std::ostream& operator<<(std::ostream& os, const DesktopCall& c) {
  os << c.Op << "(";
  for (std::size_t i = 0; i < c.Args.size(); ++i) os << (i ? ", " : "") << '"' << c.Args[i] << '"';
  return os << ")";
}

Status RecordingDesktop::record(std::string op, std::vector<std::string> args) {
  std::lock_guard lock(mu_);
  calls_.push_back({op, std::move(args)});
  changed_.notify_all();
  if (auto it = failures_.find(op); it != failures_.end()) return Fail(it->second);
  return Ok();
}

Status RecordingDesktop::OpenDefaultApp(AppKind kind) {
  return record("OpenDefaultApp", {std::string(Name(kind))});
}

Status RecordingDesktop::OpenSettings(SettingsPanel panel) {
  return record("OpenSettings", {std::string(Name(panel))});
}

Expected<std::vector<std::string>> RecordingDesktop::FindFiles(const kernel::Context& ctx,
                                                               const std::string& text,
                                                               const std::string& folder,
                                                               int limit) {
  if (auto st = record("FindFiles", {text, folder, std::to_string(limit)}); !st) {
    return std::unexpected(st.error());
  }
  std::unique_lock lock(mu_);
  if (blockFinds_) {
    changed_.wait(lock, ctx.Token(), [] { return false; });
    return std::vector<std::string>{};
  }
  auto it = found_.find(text);
  if (it == found_.end()) return std::vector<std::string>{};
  return it->second;
}

Expected<WiFiState> RecordingDesktop::WiFi() {
  if (auto st = record("WiFi"); !st) return std::unexpected(st.error());
  std::lock_guard lock(mu_);
  return wifi_;
}

Words RecordingDesktop::Names() {
  std::lock_guard lock(mu_);
  return words_;
}

std::string RecordingDesktop::AppName(AppKind kind) {
  std::lock_guard lock(mu_);
  const auto it = appNames_.find(kind);
  return it == appNames_.end() ? Desktop::AppName(kind) : it->second;
}

std::vector<DesktopCall> RecordingDesktop::Calls() {
  std::lock_guard lock(mu_);
  return calls_;
}

bool RecordingDesktop::WaitCalls(std::size_t n, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, limit, [&] { return calls_.size() >= n; });
}

void RecordingDesktop::FailWith(const std::string& op, const std::string& message) {
  std::lock_guard lock(mu_);
  failures_[op] = message;
}

void RecordingDesktop::Found(const std::string& text, std::vector<std::string> paths) {
  std::lock_guard lock(mu_);
  found_[text] = std::move(paths);
}

void RecordingDesktop::BlockFinds() {
  std::lock_guard lock(mu_);
  blockFinds_ = true;
}

void RecordingDesktop::SetWiFi(WiFiState state) {
  std::lock_guard lock(mu_);
  wifi_ = std::move(state);
}

void RecordingDesktop::SetNames(Words words) {
  std::lock_guard lock(mu_);
  words_ = std::move(words);
}

void RecordingDesktop::SetAppName(AppKind kind, std::string name) {
  std::lock_guard lock(mu_);
  appNames_[kind] = std::move(name);
}

}  // namespace qev::ports
