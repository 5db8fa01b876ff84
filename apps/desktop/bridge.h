#pragma once

// The methods the page may call, and the queue that keeps those calls off the GTK thread.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "apps/desktop/linux/state/analytics.h"
#include "apps/desktop/linux/state/onboarding.h"
#include "apps/desktop/ui/view_sink.h"
#include "kernel/error.h"
#include "kernel/launcher.h"

namespace qev::desktop {

// What the page is told about the first-run card. JSON keys: "show", "hotkeyFailed",
// "platform", "shortcut".
struct OnboardingPayload {
  bool Show = false;
  bool HotkeyFailed = false;
  std::string Platform;
  std::string Shortcut;
  bool operator==(const OnboardingPayload&) const = default;
};
nlohmann::ordered_json ToJSON(const OnboardingPayload& p);

class Bridge {
 public:
  // The usage profile handed to the page, and what the bridge needs of the update manager,
  // the usage profile and the onboarding state.
  using UsageProfile = desktop::AnalyticsProfile;
  using AnalyticsService = desktop::AnalyticsService;
  using OnboardingService = desktop::OnboardingService;
  class UpdateService {
   public:
    virtual ~UpdateService() = default;
    virtual void CheckUser() = 0;
    virtual void Install() = 0;
  };

  // Set during start-up, before the first call; any may stay empty.
  kernel::Launcher* launcher = nullptr;
  std::shared_ptr<UpdateService> updates;
  std::shared_ptr<AnalyticsService> analytics;
  std::shared_ptr<OnboardingService> onboarding;
  std::shared_ptr<EventSink> views;  // the rows of a long list beyond those a View carries
  std::atomic<bool> hotkeyErr = false;

  // Each method that needs a missing dependency does nothing or returns the zero value. Those
  // that post to the launcher wait while its queue is full: never call them on the GTK thread.
  void Input(std::string text);
  void Key(int code);
  // An action of a row of the latest View, by their IDs; an empty action ID is the row's
  // primary action. The launcher checks both against that View.
  void RunAction(std::string rowID, std::string actionID,
                 std::optional<std::map<std::string, std::string>> fields = std::nullopt);
  void Show();
  void Hide();
  void Toggle();
  void CheckForUpdates();
  void InstallUpdate();
  UsageProfile AnalyticsProfile();
  OnboardingPayload OnboardingState();
  void CompleteOnboarding();
  void OpenSettingsFromOnboarding();
  // Rows of the latest View from `from` on, when its rows are still those of `version` (the
  // View's "RowsVersion"); JSON null otherwise.
  nlohmann::ordered_json Rows(std::uint64_t version, std::size_t from, std::size_t count);

  // The page's entry point: the named method with its JSON arguments. Unknown methods and
  // arguments of the wrong number or type are errors; nothing is called then.
  Expected<nlohmann::ordered_json> Call(std::string_view method,
                                        const nlohmann::ordered_json& args);
};

nlohmann::ordered_json ToJSON(const Bridge::UsageProfile& p);

// Runs jobs one at a time, in order, on a worker of its own, so that callers which must not
// wait (the GTK thread) can still reach the launcher, whose queue may be full.
class CallQueue {
 public:
  CallQueue();
  ~CallQueue();
  CallQueue(const CallQueue&) = delete;
  CallQueue& operator=(const CallQueue&) = delete;

  // Never waits for the worker; after Stop the job is dropped.
  void Post(std::function<void()> job);
  // Drops the jobs not yet started and waits for the running one.
  void Stop();

 private:
  void run(std::stop_token stop);

  std::mutex mu_;
  std::condition_variable_any ready_;
  std::deque<std::function<void()>> jobs_;
  bool stopped_ = false;
  std::jthread worker_;  // last: started once everything it uses exists
};

}  // namespace qev::desktop
