#include "contrib/network/network.h"

#include "kernel/score.h"
#include "kernel/text.h"

namespace qev::contrib::network {

namespace {

struct entry {
  std::string command, title, subtitle, glyph, tint;
  std::vector<std::string> keywords;
};

entry toggleEntry(const network::Status& st) {
  entry e{.command = "qev.network.toggleWiFi",
          .title = "Toggle Wi-Fi",
          .keywords = {"wifi", "wi-fi", "wireless", "network", "airport", "toggle"}};
  if (st.Powered) {
    e.subtitle = st.SSID.empty() ? "On \u00b7 not associated" : "On \u00b7 connected to " + st.SSID;
    e.glyph = "wifi";
    e.tint = "blue";
  } else {
    e.subtitle = "Currently off \u2014 Enter to turn on";
    e.glyph = "wifi.slash";
    e.tint = "gray";
  }
  return e;
}

entry settingsEntry() {
  return {.command = "qev.network.openWiFiSettings",
          .title = "Open Wi-Fi Settings",
          .subtitle = "Browse + connect to networks (handles passwords)",
          .glyph = "antenna.radiowaves.left.and.right",
          .tint = "indigo",
          .keywords = {"wifi", "wi-fi", "wireless", "network", "settings", "connect", "password"}};
}

kernel::Result rowOf(const entry& e, const std::string& query) {
  std::vector<std::string> others = e.keywords;
  others.push_back(e.subtitle);
  return kernel::Result{
      .ID = "qev.network.row." + e.command,
      .Title = e.title,
      .Subtitle = e.subtitle,
      .Icon = {.Kind = kernel::IconTile, .Ref = e.glyph, .Tint = e.tint},
      .Default = {.ID = e.command},
      .StableIdentity = "qev.network." + e.command,
      .Relevance = kernel::ScoreAll(query, e.title, others),
  };
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    std::size_t end = text.find('\n', at);
    out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return out;
    at = end + 1;
  }
}

}  // namespace

void Register(kernel::Launcher& launcher, std::shared_ptr<ports::Desktop> desktop,
              std::shared_ptr<ports::Runner> runner) {
  std::shared_ptr<Radio> radio;
  if (desktop) {
    radio = std::make_shared<desktopRadio>(desktop);
  } else if (runner && runner->OS() == "darwin") {
    radio = std::make_shared<darwinRadio>(runner);
  }
  launcher.AddProvider(std::make_shared<provider>(radio));
  launcher.AddCommand(kernel::NewCommand(
      {.ID = "qev.network.toggleWiFi", .Title = "Toggle Wi-Fi", .UserActionable = true},
      [radio = std::move(radio)](kernel::Exec& e) {
        e.Hide();
        return radio ? radio->Toggle() : Ok();
      }));
  launcher.AddCommand(kernel::NewCommand(
      {.ID = "qev.network.openWiFiSettings",
       .Title = "Open Wi-Fi Settings",
       .UserActionable = true},
      [desktop = std::move(desktop)](kernel::Exec& e) {
        e.Hide();
        return desktop ? desktop->OpenSettings(ports::SettingsPanel::WiFi) : Ok();
      }));
}

std::vector<kernel::Result> provider::Search(const kernel::Context&, const kernel::Query& q) {
  const std::string query = q.Trimmed();
  if (query.empty() || q.Mode) return {};
  const network::Status st = radio ? radio->Status() : network::Status{};
  std::vector<kernel::Result> out;
  for (const entry& e : {toggleEntry(st), settingsEntry()}) {
    if (kernel::CommandMatches(query, e.title, e.keywords)) out.push_back(rowOf(e, query));
  }
  return out;
}

network::Status desktopRadio::Status() {
  return desktop->WiFi().value_or(network::Status{});
}

ports::RunReply darwinRadio::networksetup(const std::vector<std::string>& args) {
  return run->Run(kernel::Context(), "/usr/sbin/networksetup", args, ports::RunOpts{});
}

std::string darwinRadio::device() {
  auto [out, st] = networksetup({"-listallhardwareports"});
  if (!st) return "en0";
  const auto lines = splitLines(out.Stdout);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("Wi-Fi") == std::string::npos &&
        lines[i].find("AirPort") == std::string::npos) {
      continue;
    }
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
      const std::string line = kernel::TrimSpace(lines[j]);
      if (line.starts_with("Device:")) return kernel::TrimSpace(std::string_view(line).substr(7));
    }
  }
  return "en0";
}

network::Status darwinRadio::Status() {
  const std::string dev = device();
  auto [power, st] = networksetup({"-getairportpower", dev});
  if (!st || kernel::Lower(power.Stdout).find("on") == std::string::npos) return {};
  auto [net, netSt] = networksetup({"-getairportnetwork", dev});
  if (!netSt) return {.Powered = true};
  const std::string text = kernel::TrimSpace(net.Stdout);
  if (kernel::Lower(text).find("not associated") != std::string::npos) return {.Powered = true};
  static constexpr std::string_view label = "Current Wi-Fi Network:";
  const auto at = text.find(label);
  if (at == std::string::npos) return {.Powered = true};
  return {.Powered = true,
          .SSID = kernel::TrimSpace(std::string_view(text).substr(at + label.size()))};
}

qev::Status darwinRadio::Toggle() {
  const std::string dev = device();
  const bool on = Status().Powered;
  return networksetup({"-setairportpower", dev, on ? "off" : "on"}).second;
}

}  // namespace qev::contrib::network
