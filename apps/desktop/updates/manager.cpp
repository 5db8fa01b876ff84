#include "apps/desktop/updates/manager.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "apps/desktop/logger.h"

namespace qev::desktop::updates {

namespace {

std::string cacheDir() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
    return std::string(xdg) + "/qev/updates";
  }
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    return std::string(home) + "/.cache/qev/updates";
  }
  return {};
}

std::string selfExecutable() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

bool SkipUpdates(const char* e2e, const char* skip) {
  return (e2e && std::strcmp(e2e, "1") == 0) || (skip && std::strcmp(skip, "1") == 0);
}

Manager::Manager(App app, std::unique_ptr<Updater> updater, std::shared_ptr<ports::Clock> clock,
                 std::function<void(std::string_view)> log)
    : app_(std::move(app)),
      updater_(std::move(updater)),
      clock_(std::move(clock)),
      log_(std::move(log)) {}

Manager::~Manager() {
  std::vector<Task> tasks;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    tasks.swap(tasks_);
  }
  for (auto& t : tasks) t.thread.request_stop();
  // The jthreads join here, before the updater they use goes.
}

bool Manager::busy() {
  std::string s = updater_->State();
  return s == "checking" || s == "downloading" || s == "verifying" || s == "installing";
}

void Manager::spawn(std::function<void(std::stop_token)> work) {
  std::lock_guard lock(mu_);
  if (closed_) return;
  std::erase_if(tasks_, [](const Task& t) { return t.done->load(); });
  auto done = std::make_shared<std::atomic<bool>>(false);
  tasks_.push_back(Task{done, std::jthread([work = std::move(work), done](std::stop_token stop) {
                          work(stop);
                          done->store(true);
                        })});
}

void Manager::CheckBackground() {
  if (busy()) return;
  spawn([this](std::stop_token stop) { check(stop, false); });
}

void Manager::CheckUser() {
  if (busy()) return;
  spawn([this](std::stop_token stop) { check(stop, true); });
}

void Manager::Install() {
  spawn([this](std::stop_token stop) { install(stop); });
}

void Manager::Started() {
  CheckBackground();
  spawn([this](std::stop_token stop) { poll(stop); });
}

void Manager::check(std::stop_token stop, bool user) {
  auto found = updater_->Check(stop);
  if (!found) {
    log_((user ? "updates: check: " : "updates: background check: ") + found.error().message);
    return;
  }
  // A background find waits for the user, who sees it on the page.
  if (user && *found) install(stop);
}

void Manager::install(std::stop_token stop) {
  if (auto ok = updater_->DownloadAndInstall(stop); !ok) {
    log_("updates: install: " + ok.error().message);
    return;
  }
  if (auto ok = updater_->Restart(); !ok) {
    log_("updates: restart: " + ok.error().message);
    return;
  }
  if (app_.Quit) app_.Quit();
}

void Manager::poll(std::stop_token stop) {
  while (!stop.stop_requested()) {
    auto tick = clock_->After(pollEvery);
    if (!tick->Recv(stop)) return;
    CheckBackground();
  }
}

Expected<std::shared_ptr<Manager>> Start(const App* app, Options opts) {
  if (!app || !app->Emit || !app->OnStarted) return std::shared_ptr<Manager>();
  if (SkipUpdates(std::getenv("QEV_E2E"), std::getenv("QEV_SKIP_UPDATES"))) {
    return std::shared_ptr<Manager>();
  }
  if (!opts.Log) opts.Log = [](std::string_view line) { Log(line); };
  Settings s{
      .CurrentVersion = currentVersion,
      .ManifestURL = std::move(opts.ManifestURL),
      .PublicKeyPEM = std::move(opts.PublicKeyPEM),
      .WorkDir = opts.WorkDir.empty() ? cacheDir() : std::move(opts.WorkDir),
      .Executable = opts.Executable.empty() ? selfExecutable() : std::move(opts.Executable),
      .CAFile = std::move(opts.CAFile),
      .RestartArgs = std::move(opts.RestartArgs),
  };
  auto updater = Updater::New(std::move(s), std::move(opts.Runner), opts.Clock, app->Emit);
  if (!updater) return std::unexpected(updater.error());
  auto m = std::make_shared<Manager>(*app, std::move(*updater), std::move(opts.Clock),
                                     std::move(opts.Log));
  app->OnStarted([weak = std::weak_ptr<Manager>(m)] {
    if (auto self = weak.lock()) self->Started();
  });
  return m;
}

}  // namespace qev::desktop::updates
