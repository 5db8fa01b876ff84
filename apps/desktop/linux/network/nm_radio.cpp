#include "apps/desktop/linux/network/nm_radio.h"

#include <glib.h>

#include <optional>

#include "apps/desktop/linux/glib_ptr.h"
#include "kernel/clock.h"
#include "kernel/text.h"

namespace qev::desktop {

namespace {

// nmcli's terse mode escapes ':' and '\' in values with a backslash.
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    out.push_back(s[i]);
  }
  return out;
}

std::optional<bool> radioOn(const ports::RunReply& reply) {
  if (!reply.second) return std::nullopt;
  const std::string state = kernel::TrimSpace(reply.first.Stdout);
  if (state == "enabled") return true;
  if (state == "disabled") return false;
  return std::nullopt;
}

// The SSID of the line marked active in "ACTIVE,SSID" terse output.
std::string activeSSID(const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.starts_with("yes:")) return unescape(kernel::TrimSpace(line.substr(4)));
  }
  return {};
}

}  // namespace

// NetworkManager may be slow or stuck: each call is cut off after the limit.
ports::RunReply NMRadio::nmcli(const std::vector<std::string>& args) {
  auto [ctx, cancel] = kernel::WithTimeout(kernel::Context(), *clock_, limit_);
  std::vector<std::string> full{"-t"};
  full.insert(full.end(), args.begin(), args.end());
  auto reply = run_->Run(ctx, "nmcli", full, ports::RunOpts{});
  cancel();
  return reply;
}

ports::WiFiState NMRadio::Status() {
  if (radioOn(nmcli({"-f", "WIFI", "radio"})) != true) return {};
  auto [list, st] = nmcli({"-f", "ACTIVE,SSID", "device", "wifi", "list", "--rescan", "no"});
  if (!st) return {.Powered = true};
  return {.Powered = true, .SSID = activeSSID(list.Stdout)};
}

qev::Status NMRadio::Toggle() {
  auto on = radioOn(nmcli({"-f", "WIFI", "radio"}));
  if (!on) return Fail("wi-fi: NetworkManager did not tell the radio's state");
  return nmcli({"radio", "wifi", *on ? "off" : "on"}).second;
}

std::shared_ptr<NMRadio> NewNMRadio(std::shared_ptr<ports::Runner> run,
                                    std::shared_ptr<ports::Clock> clock) {
  const bool installed = GText(g_find_program_in_path("nmcli")) != nullptr;
  if (!installed || !run || !clock) return nullptr;
  return std::make_shared<NMRadio>(std::move(run), std::move(clock));
}

}  // namespace qev::desktop
