#pragma once

// The update manager: checks for a release when the application has started and every hour,
// and installs one when the user asks.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "apps/desktop/bridge.h"
#include "apps/desktop/cli/command_line.h"
#include "apps/desktop/updates/updater.h"
#include "kernel/error.h"
#include "ports/host.h"

namespace qev::desktop::updates {

// The version this program reports with --version.
inline constexpr const char* currentVersion = qevVersion;
inline constexpr const char* manifestURL = "https://qev.app/updates/qev/latest.json";
inline constexpr auto pollEvery = std::chrono::hours(1);

// The embedded "qev_ed25519_pub.pem".
std::string_view PublicKeyPEM();

// What the manager needs of the application.
struct App {
  EmitFunc Emit;                                         // an event to the page
  std::function<void(std::function<void()>)> OnStarted;  // subscribes to application-started
  std::function<void()> Quit;                            // ends the program
};

// Everything else, fixed in the program and parameters in tests.
struct Options {
  std::string ManifestURL = manifestURL;
  std::string PublicKeyPEM{updates::PublicKeyPEM()};
  std::string WorkDir;     // empty: the user's cache folder
  std::string Executable;  // empty: this process's executable
  std::string CAFile;      // empty: the system's authorities
  std::vector<std::string> RestartArgs;
  std::shared_ptr<ports::Runner> Runner;
  std::shared_ptr<ports::Clock> Clock;
  std::function<void(std::string_view)> Log;
};

// QEV_E2E or QEV_SKIP_UPDATES exactly "1".
bool SkipUpdates(const char* e2e, const char* skip);

class Manager final : public Bridge::UpdateService {
 public:
  Manager(App app, std::unique_ptr<Updater> updater, std::shared_ptr<ports::Clock> clock,
          std::function<void(std::string_view)> log);
  ~Manager() override;
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Each starts its work on a task of its own and returns at once. The checks start nothing
  // while the updater is busy; a user's check installs what it finds.
  void CheckBackground();
  void CheckUser() override;
  void Install() override;

  // The first check and the hourly poll; the application-started handler calls this.
  void Started();

 private:
  bool busy();
  void spawn(std::function<void(std::stop_token)> work);
  void check(std::stop_token stop, bool user);
  void install(std::stop_token stop);
  void poll(std::stop_token stop);

  const App app_;
  const std::unique_ptr<Updater> updater_;
  const std::shared_ptr<ports::Clock> clock_;
  const std::function<void(std::string_view)> log_;

  struct Task {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::mutex mu_;
  bool closed_ = false;
  std::vector<Task> tasks_;
};

// Creates the manager, or none with no error when there is no application or a skip switch is
// set. The manager subscribes to the application-started event.
Expected<std::shared_ptr<Manager>> Start(const App* app, Options opts);

}  // namespace qev::desktop::updates
