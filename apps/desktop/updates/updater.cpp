#include "apps/desktop/updates/updater.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "apps/desktop/cli/command_line.h"
#include "apps/desktop/updates/net.h"
#include "apps/desktop/updates/stage.h"
#include "kernel/clock.h"
#include "kernel/context.h"

namespace qev::desktop::updates {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

constexpr const char* provider = "endpoint";
constexpr auto manifestTimeout = std::chrono::seconds(30);
constexpr std::size_t manifestLimit = 8 << 20;
constexpr auto progressEvery = std::chrono::milliseconds(100);
constexpr auto versionLimit = std::chrono::seconds(5);
// Without an announced size, a download stops here rather than filling the disk.
constexpr std::int64_t artifactLimit = std::int64_t(1) << 30;

Status makeDir(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Fail(fmt::format("updater: cannot create {}: {}", dir, ec.message()));
  fs::permissions(dir, fs::perms(0755), ec);
  return Ok();
}

std::string trimmed(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(0, 1);
  return s;
}

}  // namespace

Expected<std::unique_ptr<Updater>> Updater::New(Settings s, std::shared_ptr<ports::Runner> runner,
                                                std::shared_ptr<ports::Clock> clock,
                                                EmitFunc emit) {
  if (!runner || !clock || !emit) return Fail("updater: missing services");
  if (auto v = ParseVersion(s.CurrentVersion); !v) {
    return Fail("updater: current version: " + v.error().message);
  }
  {
    CURLU* u = curl_url();
    bool ok = u && curl_url_set(u, CURLUPART_URL, s.ManifestURL.c_str(), 0) == CURLUE_OK;
    char* scheme = nullptr;
    ok = ok && curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
         (std::string_view(scheme) == "https" || std::string_view(scheme) == "http");
    curl_free(scheme);
    curl_url_cleanup(u);
    if (!ok) return Fail("updater: invalid manifest address " + s.ManifestURL);
  }
  auto key = PublicKey::FromPEM(s.PublicKeyPEM);
  if (!key) return Fail("updater: " + key.error().message);
  if (s.WorkDir.empty() || s.WorkDir.front() != '/') return Fail("updater: no work folder");
  if (s.Executable.empty() || s.Executable.front() != '/') {
    return Fail("updater: the program's path is unknown");
  }
  return std::unique_ptr<Updater>(new Updater(std::move(s), std::move(*key), std::move(runner),
                                              std::move(clock), std::move(emit)));
}

Updater::Updater(Settings s, PublicKey key, std::shared_ptr<ports::Runner> runner,
                 std::shared_ptr<ports::Clock> clock, EmitFunc emit)
    : settings_(std::move(s)),
      key_(std::move(key)),
      runner_(std::move(runner)),
      clock_(std::move(clock)),
      emit_(std::move(emit)) {}

Updater::~Updater() = default;

std::string Updater::State() {
  std::lock_guard lock(mu_);
  return state_;
}

void Updater::setState(const char* state) {
  std::lock_guard lock(mu_);
  state_ = state;
}

void Updater::setCheckState(const char* state) {
  // A check beside a running install leaves the install's state for the busy test to see.
  std::lock_guard lock(mu_);
  if (!installing_) state_ = state;
}

std::string Updater::downloadDir() const {
  return settings_.WorkDir + "/download";
}
std::string Updater::stagedDir() const {
  return settings_.WorkDir + "/staged";
}

void Updater::clean() {
  std::error_code ec;
  fs::remove_all(downloadDir(), ec);
  fs::remove_all(stagedDir(), ec);
}

Status Updater::fail(const char* stage, std::string message, std::string_view from) {
  if (std::string_view(stage) == "check") {
    setCheckState("error");
  } else {
    setState("error");
  }
  json payload{{"stage", stage}, {"message", message}};
  if (!from.empty()) payload["provider"] = std::string(from);
  emit_("update:error", payload.dump());
  return Fail(std::move(message));
}

Expected<std::optional<Release>> Updater::Check(std::stop_token stop) {
  setCheckState("checking");
  emit_("update:check-started", "null");
  const Target target{settings_.CurrentVersion, settings_.Platform, settings_.Arch};
  std::string url = WithQuery(
      settings_.ManifestURL,
      {{"arch", target.Arch}, {"platform", target.Platform}, {"version", target.CurrentVersion}});
  auto resp = Fetch(url, {"Accept: application/json"}, manifestTimeout, manifestLimit,
                    settings_.CAFile, stop);
  if (!resp) {
    return std::unexpected(
        fail("check", "endpoint: fetch manifest: " + resp.error().message, provider).error());
  }
  std::optional<Release> found;
  if (resp->Status != 204 && resp->Status != 404) {
    if (resp->Status < 200 || resp->Status > 299) {
      return std::unexpected(
          fail("check", fmt::format("endpoint: manifest request failed: HTTP {}", resp->Status),
               provider)
              .error());
    }
    auto parsed = ParseManifest(resp->Body, settings_.ManifestURL, target);
    if (!parsed) return std::unexpected(fail("check", parsed.error().message, provider).error());
    found = std::move(*parsed);
  }
  if (!found) {
    setCheckState("up-to-date");
    emit_("update:none", "null");
    return found;
  }
  {
    std::lock_guard lock(mu_);
    pending_ = *found;
    if (!installing_) state_ = "available";
  }
  emit_("update:available", ReleaseJSON(*found, provider).dump());
  return found;
}

Status Updater::DownloadAndInstall(std::stop_token stop) {
  Release r;
  {
    std::lock_guard lock(mu_);
    if (installing_) return Fail("updater: a download is already running");
    if (pending_) {
      r = *pending_;
      installing_ = true;
      staged_.reset();
    }
  }
  if (r.Version.empty()) return fail("download", "updater: no pending release");
  Status done = install(r, stop);
  std::lock_guard lock(mu_);
  installing_ = false;
  if (done) pending_.reset();
  return done;
}

// Fetches the artifact into file, through the hasher, reporting its progress to the page. No
// more than the size the manifest announces (or the limit) is taken.
Status Updater::download(const Artifact& f, const std::string& file, Hasher& hasher,
                         std::stop_token stop) {
  std::FILE* out = std::fopen(file.c_str(), "wbe");
  if (!out) return Fail("updater: cannot write the download");
  const std::int64_t limit = f.Size > 0 ? f.Size : artifactLimit;
  const ports::Time started = clock_->Now();
  ports::Time lastProgress = started;
  std::int64_t written = 0, total = f.Size;
  bool writeFailed = false;
  auto progress = [&] {
    ports::Time now = clock_->Now();
    double secs = std::chrono::duration<double>(now - started).count();
    json p{{"written", written},
           {"total", total},
           {"rate", secs > 0 ? static_cast<std::int64_t>(written / secs) : 0},
           {"provider", provider}};
    emit_("update:download-progress", p.dump());
    lastProgress = now;
  };
  DownloadHooks hooks{
      .Data =
          [&](std::string_view chunk) {
            if (written + static_cast<std::int64_t>(chunk.size()) > limit) return false;
            if (std::fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size()) {
              writeFailed = true;
              return false;
            }
            hasher.Update(chunk);
            written += static_cast<std::int64_t>(chunk.size());
            return true;
          },
      .Progress =
          [&](std::int64_t, std::int64_t announced) {
            if (announced > 0) total = announced;
            if (clock_->Now() - lastProgress >= progressEvery) progress();
          },
  };
  auto status = Download(f.URL, hooks, settings_.CAFile, stop);
  bool closed = std::fclose(out) == 0;
  if (!status) {
    if (written >= limit) return Fail("updater: download: larger than announced");
    if (writeFailed) return Fail("updater: cannot write the download");
    return Fail("updater: download: " + status.error().message);
  }
  if (*status < 200 || *status > 299) {
    return Fail(fmt::format("updater: download failed: HTTP {}", *status));
  }
  if (!closed) return Fail("updater: cannot write the download");
  if (total <= 0) total = written;
  progress();
  return Ok();
}

Status Updater::install(const Release& r, std::stop_token stop) {
  const std::string record = ReleaseJSON(r, provider).dump();
  const Artifact& f = r.File;
  setState("downloading");
  emit_("update:download-started", record);
  // Whatever fails from here on leaves nothing behind that could be run.
  auto failed = [&](const char* stage, std::string message) {
    clean();
    return fail(stage, std::move(message));
  };
  clean();
  if (auto ok = makeDir(downloadDir()); !ok) return failed("download", ok.error().message);

  // Refused before a byte is fetched: nothing without both a digest and a signature is used.
  if (f.Digest.empty()) return failed("verify", "updater: the artifact has no digest");
  if (f.Signature.empty()) return failed("verify", "updater: the artifact has no signature");
  if (!f.SignatureAlgo.empty() && f.SignatureAlgo != "ed25519") {
    return failed("verify", "updater: unsupported signature algorithm " + f.SignatureAlgo);
  }
  auto hasher = Hasher::New(f.DigestAlgo);
  if (!hasher) return failed("verify", "updater: " + hasher.error().message);

  const std::string file = downloadDir() + "/artifact";
  if (auto ok = download(f, file, *hasher, stop); !ok)
    return failed("download", ok.error().message);
  emit_("update:download-complete", record);

  setState("verifying");
  emit_("update:verifying", record);
  if (hasher->Final() != f.Digest) return failed("verify", "updater: digest mismatch");
  if (!key_.Verify(f.Digest, f.Signature)) {
    return failed("verify", "updater: ed25519 signature did not verify");
  }

  setState("installing");
  emit_("update:installing", record);
  if (auto ok = makeDir(stagedDir()); !ok) return failed("install", ok.error().message);
  // Only an archive holds both programs; a lone file in their place could be either.
  if (!IsArchive(f.Filetype)) {
    return failed("install", fmt::format("updater: the release is a {} file, not an archive of {} "
                                         "and {}",
                                         f.Filetype.empty() ? "plain" : f.Filetype, releaseFront,
                                         releaseDesktop));
  }
  if (auto ok = Unpack(file, stagedDir()); !ok) return failed("install", ok.error().message);
  auto pair = FindPrograms(stagedDir());
  if (!pair) return failed("install", pair.error().message);
  // The signature covers the file, not the version the manifest claims for it: an older signed
  // build must not come back as a newer one. Both programs are asked, as users would ask them.
  for (const std::string* program : {&pair->Desktop, &pair->Front}) {
    if (auto ok = checkVersion(*program, r.Version, stop); !ok) {
      return failed("verify", ok.error().message);
    }
  }
  std::error_code ec;
  fs::remove_all(downloadDir(), ec);
  {
    std::lock_guard lock(mu_);
    staged_ = std::move(*pair);
    state_ = "ready";
  }
  emit_("update:ready", record);
  return Ok();
}

Status Updater::checkVersion(const std::string& program, const std::string& want,
                             std::stop_token stop) {
  auto [ctx, cancel] = kernel::WithTimeout(kernel::Context(), *clock_, versionLimit);
  std::stop_callback onStop(stop, cancel);
  auto [result, ran] = runner_->Run(ctx, program, {"--version"}, {});
  cancel();
  if (!ran)
    return Fail("updater: version mismatch: the release did not run: " + ran.error().message);
  const std::string name = fs::path(program).filename().string();
  auto got = VersionFromOutput(result.Stdout);
  if (!got) {
    return Fail(fmt::format("updater: version mismatch: {} --version printed \"{}\"", name,
                            trimmed(result.Stdout)));
  }
  auto have = ParseVersion(*got);
  auto wanted = ParseVersion(want);
  if (!have || !wanted || CompareVersions(*have, *wanted) != 0) {
    return Fail(
        fmt::format("updater: version mismatch: the release's {} reports \"{}\", the "
                    "manifest {}",
                    name, *got, want));
  }
  return Ok();
}

Status Updater::Restart() {
  std::lock_guard lock(mu_);
  if (!staged_) return Fail("updater: nothing staged");
  if (handoff_) return Fail("updater: already restarting");
  const std::string& exe = settings_.Executable;
  const ProgramPair installed{exe.substr(0, exe.rfind('/') + 1) + releaseFront, exe};
  auto handoff = ReplaceAndRestart(*staged_, installed, settings_.RestartArgs);
  staged_.reset();
  std::error_code ec;
  fs::remove_all(stagedDir(), ec);
  if (!handoff) {
    state_ = "error";
    return std::unexpected(handoff.error());
  }
  handoff_ = std::move(*handoff);
  return Ok();
}

}  // namespace qev::desktop::updates
