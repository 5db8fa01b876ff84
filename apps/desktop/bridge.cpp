#include "apps/desktop/bridge.h"

#include <limits>

namespace qev::desktop {

namespace {

using json = nlohmann::ordered_json;

constexpr const char* platform = "linux";
constexpr const char* shortcut = "Ctrl+Shift+Space";

Status wantArgs(std::string_view method, const json& args, std::size_t n) {
  if (!args.is_array() || args.size() != n) {
    return Fail(std::string(method) + ": expected " + std::to_string(n) + " argument" +
                (n == 1 ? "" : "s"));
  }
  return Ok();
}

// A JavaScript number that is a whole number within int; JSON from the page writes those
// without a fraction.
Expected<int> intArg(std::string_view method, const json& v) {
  if (v.is_number_integer()) {
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
        return static_cast<int>(u);
      }
    } else {
      auto i = v.get<std::int64_t>();
      if (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max()) {
        return static_cast<int>(i);
      }
    }
  }
  return Fail(std::string(method) + ": expected an integer argument");
}

// A whole number from 0 up, as JavaScript writes indexes and counters.
Expected<std::uint64_t> countArg(std::string_view method, const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(v.get<std::int64_t>());
  }
  return Fail(std::string(method) + ": expected a whole number from 0 up");
}

}  // namespace

nlohmann::ordered_json ToJSON(const OnboardingPayload& p) {
  return nlohmann::ordered_json{{"show", p.Show},
                                {"hotkeyFailed", p.HotkeyFailed},
                                {"platform", p.Platform},
                                {"shortcut", p.Shortcut}};
}

nlohmann::ordered_json ToJSON(const Bridge::UsageProfile& p) {
  nlohmann::ordered_json j{{"enabled", p.Enabled}};
  if (!p.DeviceID.empty()) j["deviceId"] = p.DeviceID;
  j["os"] = p.OS;
  j["version"] = p.Version;
  j["firstRun"] = p.FirstRun;
  return j;
}

void Bridge::Input(std::string text) {
  if (launcher) launcher->Input(std::move(text));
}
void Bridge::Key(int code) {
  if (launcher) launcher->Key(kernel::Key{.Code = code});
}
void Bridge::RunAction(std::string rowID, std::string actionID,
                       std::optional<std::map<std::string, std::string>> fields) {
  if (launcher) launcher->RunAction(std::move(rowID), std::move(actionID), std::move(fields));
}
void Bridge::Show() {
  if (launcher) launcher->Show();
}
void Bridge::Hide() {
  if (launcher) launcher->Hide();
}
void Bridge::Toggle() {
  if (launcher) launcher->Toggle();
}
void Bridge::CheckForUpdates() {
  if (updates) updates->CheckUser();
}
void Bridge::InstallUpdate() {
  if (updates) updates->Install();
}

Bridge::UsageProfile Bridge::AnalyticsProfile() {
  if (!analytics) return {};
  UsageProfile p = analytics->Profile();
  // Only this call uses up the first-run mark.
  if (p.Enabled && p.FirstRun) p.FirstRun = analytics->ConsumeFirstRun();
  return p;
}

OnboardingPayload Bridge::OnboardingState() {
  return OnboardingPayload{.Show = onboarding && !onboarding->Completed(),
                           .HotkeyFailed = hotkeyErr.load(),
                           .Platform = platform,
                           .Shortcut = shortcut};
}

void Bridge::CompleteOnboarding() {
  if (onboarding) onboarding->Complete();
}

void Bridge::OpenSettingsFromOnboarding() {
  if (onboarding) onboarding->Complete();
  if (launcher) {
    launcher->Show();
    launcher->Input("settings");
  }
}

json Bridge::Rows(std::uint64_t version, std::size_t from, std::size_t count) {
  if (!views) return nullptr;
  auto rows = views->Rows(version, from, count);
  if (!rows) return nullptr;
  json list = json::parse(*rows, nullptr, /*allow_exceptions=*/false);
  return list.is_discarded() ? json(nullptr) : list;
}

Expected<json> Bridge::Call(std::string_view method, const json& args) {
  auto noArgs = [&](void (Bridge::*fn)()) -> Expected<json> {
    if (auto ok = wantArgs(method, args, 0); !ok) return std::unexpected(ok.error());
    (this->*fn)();
    return json(nullptr);
  };
  if (method == "Input") {
    if (auto ok = wantArgs(method, args, 1); !ok) return std::unexpected(ok.error());
    if (!args[0].is_string()) return Fail("Input: expected a string argument");
    Input(args[0].get<std::string>());
    return json(nullptr);
  }
  if (method == "Key") {
    if (auto ok = wantArgs(method, args, 1); !ok) return std::unexpected(ok.error());
    auto code = intArg(method, args[0]);
    if (!code) return std::unexpected(code.error());
    Key(*code);
    return json(nullptr);
  }
  if (method == "RunAction") {
    if (args.size() != 2 && args.size() != 3) {
      return Fail("RunAction: expected a row ID, an action ID and the form's fields");
    }
    if (!args[0].is_string() || !args[1].is_string()) {
      return Fail("RunAction: expected a row ID and an action ID");
    }
    std::optional<std::map<std::string, std::string>> fields;
    if (args.size() == 3) {
      if (!args[2].is_object()) return Fail("RunAction: the form's fields must be an object");
      fields.emplace();
      for (const auto& [key, value] : args[2].items()) {
        if (!value.is_string()) return Fail("RunAction: field " + key + " must be a string");
        (*fields)[key] = value.get<std::string>();
      }
    }
    RunAction(args[0].get<std::string>(), args[1].get<std::string>(), std::move(fields));
    return json(nullptr);
  }
  if (method == "Rows") {
    if (auto ok = wantArgs(method, args, 3); !ok) return std::unexpected(ok.error());
    std::uint64_t n[3];
    for (std::size_t i = 0; i < 3; ++i) {
      auto v = countArg(method, args[i]);
      if (!v) return std::unexpected(v.error());
      n[i] = *v;
    }
    return Rows(n[0], static_cast<std::size_t>(n[1]), static_cast<std::size_t>(n[2]));
  }
  if (method == "Show") return noArgs(&Bridge::Show);
  if (method == "Hide") return noArgs(&Bridge::Hide);
  if (method == "Toggle") return noArgs(&Bridge::Toggle);
  if (method == "CheckForUpdates") return noArgs(&Bridge::CheckForUpdates);
  if (method == "InstallUpdate") return noArgs(&Bridge::InstallUpdate);
  if (method == "CompleteOnboarding") return noArgs(&Bridge::CompleteOnboarding);
  if (method == "OpenSettingsFromOnboarding") return noArgs(&Bridge::OpenSettingsFromOnboarding);
  if (method == "AnalyticsProfile") {
    if (auto ok = wantArgs(method, args, 0); !ok) return std::unexpected(ok.error());
    return ToJSON(AnalyticsProfile());
  }
  if (method == "OnboardingState") {
    if (auto ok = wantArgs(method, args, 0); !ok) return std::unexpected(ok.error());
    return ToJSON(OnboardingState());
  }
  return Fail("unknown method: " + std::string(method));
}

CallQueue::CallQueue() : worker_([this](std::stop_token stop) { run(stop); }) {}

CallQueue::~CallQueue() {
  Stop();
}

void CallQueue::Post(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
}

void CallQueue::Stop() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    jobs_.clear();
  }
  worker_.request_stop();
  ready_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void CallQueue::run(std::stop_token stop) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mu_);
      if (!ready_.wait(lock, stop, [&] { return !jobs_.empty(); })) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace qev::desktop
