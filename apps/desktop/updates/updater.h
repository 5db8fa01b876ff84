#pragma once

// The updater: checks the release manifest, downloads, verifies and stages a release, and
// swaps the running program for it. Reports every step to the page as an event.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "apps/desktop/updates/manifest.h"
#include "apps/desktop/updates/restart.h"
#include "apps/desktop/updates/verify.h"
#include "kernel/error.h"
#include "ports/host.h"

namespace qev::desktop::updates {

struct Settings {
  std::string CurrentVersion;
  std::string ManifestURL;
  std::string PublicKeyPEM;
  std::string Platform = "linux";
  std::string Arch = BuildArch();
  // Downloads and the staged release live here; the updater owns its contents.
  std::string WorkDir;
  // The running desktop program's file; the front, qev, is beside it. Both are replaced on
  // restart by the pair a release holds (see stage.h for its layout).
  std::string Executable;
  // The only authority trusted for https when not empty; the system's otherwise. Tests name the
  // one that signed their local server's certificate.
  std::string CAFile;
  // What the new desktop program is started with; nothing in the program.
  std::vector<std::string> RestartArgs;
};

using EmitFunc = std::function<void(const std::string& name, const std::string& json)>;

class Updater {
 public:
  // Fails on a bad configuration: an unreadable key, an address that is not http(s), ...
  static Expected<std::unique_ptr<Updater>> New(Settings s, std::shared_ptr<ports::Runner> runner,
                                                std::shared_ptr<ports::Clock> clock, EmitFunc emit);
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // "idle", "checking", "available", "up-to-date", "downloading", "verifying", "installing",
  // "ready" or "error".
  std::string State();

  // Fetches the manifest; a newer release becomes the pending one. None when up to date.
  Expected<std::optional<Release>> Check(std::stop_token stop);
  // Downloads, verifies and stages the pending release. Only one runs at a time.
  Status DownloadAndInstall(std::stop_token stop);
  // Replaces the installed pair with the staged one, keeping the old as <name>.old; the new
  // desktop program starts once this updater is destroyed or this process ends, whichever comes
  // first.
  Status Restart();

 private:
  Updater(Settings s, PublicKey key, std::shared_ptr<ports::Runner> runner,
          std::shared_ptr<ports::Clock> clock, EmitFunc emit);
  void setState(const char* state);
  void setCheckState(const char* state);
  Status fail(const char* stage, std::string message, std::string_view provider = {});
  Status install(const Release& r, std::stop_token stop);
  Status download(const Artifact& f, const std::string& file, Hasher& hasher, std::stop_token stop);
  Status checkVersion(const std::string& program, const std::string& want, std::stop_token stop);
  std::string downloadDir() const;
  std::string stagedDir() const;
  void clean();

  const Settings settings_;
  const PublicKey key_;
  const std::shared_ptr<ports::Runner> runner_;
  const std::shared_ptr<ports::Clock> clock_;
  const EmitFunc emit_;

  std::mutex mu_;
  std::string state_ = "idle";
  std::optional<Release> pending_;
  bool installing_ = false;
  std::optional<ProgramPair> staged_;  // the staged pair, once ready
  std::unique_ptr<Handoff> handoff_;
};

}  // namespace qev::desktop::updates
