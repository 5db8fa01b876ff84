#include "contrib/network/network.h"

#include <gtest/gtest.h>

#include <map>

#include "ports/fake.h"
#include "tests/support/launcher_fixture.h"

namespace qev::contrib::network {
namespace {

using Args = std::vector<std::string>;

// Answers each networksetup call by its first argument; anything unscripted fails to start.
class ScriptedRunner final : public ports::Runner {
 public:
  struct Call {
    std::string name;
    Args args;
    bool operator==(const Call&) const = default;
  };

  explicit ScriptedRunner(std::string os = "darwin") : os_(std::move(os)) {}
  std::optional<std::string> Env(const std::string&) override { return std::nullopt; }
  std::string OS() override { return os_; }
  ports::RunReply Run(const kernel::Context& ctx, const std::string& name, const Args& args,
                      const ports::RunOpts&) override {
    EXPECT_FALSE(ctx.Done());
    calls.push_back({name, args});
    auto it = script.find(args.empty() ? "" : args[0]);
    if (it == script.end()) return {ports::RunResult{}, Fail("no process")};
    return it->second;
  }

  static ports::RunReply prints(std::string out) {
    return {ports::RunResult{.Stdout = std::move(out)}, Ok()};
  }
  static ports::RunReply fails() { return {ports::RunResult{.Code = 1}, Fail("exit status 1")}; }

  std::map<std::string, ports::RunReply> script;
  std::vector<Call> calls;

 private:
  std::string os_;
};

const std::string toggleID = "qev.network.row.qev.network.toggleWiFi";
const std::string settingsID = "qev.network.row.qev.network.openWiFiSettings";

std::vector<std::string> ids(const std::vector<kernel::Result>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.ID);
  return out;
}

TEST(Network, QueriesWithoutARadio) {
  provider p{nullptr};
  struct Case {
    std::string query;
    std::vector<std::string> rows;
  } cases[] = {
      {"wifi", {toggleID, settingsID}},
      {" Wi-Fi ", {toggleID, settingsID}},
      {"toggle", {toggleID}},
      {"password", {settingsID}},
      {"settings", {settingsID}},
      {"net", {toggleID, settingsID}},
      {"airport", {toggleID}},
      {"xyz", {}},
      {"  ", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(p.Search({}, kernel::Query{.Raw = c.query})), c.rows) << c.query;
  }
  auto mode = std::make_shared<kernel::Mode>(kernel::Mode{.ID = "qev.clipboard"});
  EXPECT_TRUE(p.Search({}, kernel::Query{.Raw = "wifi", .Mode = mode}).empty());

  auto rows = p.Search({}, kernel::Query{.Raw = "wifi"});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Title, "Toggle Wi-Fi");
  EXPECT_EQ(rows[0].Subtitle, "Currently off \u2014 Enter to turn on");
  EXPECT_EQ(rows[0].Icon, (kernel::Icon{kernel::IconTile, "wifi.slash", "gray"}));
  EXPECT_EQ(rows[0].Default, (kernel::Invocation{.ID = "qev.network.toggleWiFi"}));
  EXPECT_EQ(rows[0].StableIdentity, "qev.network.qev.network.toggleWiFi");
  EXPECT_EQ(rows[0].Relevance, 520);  // only a keyword matches
  EXPECT_EQ(rows[0].PrimaryActionTitle, "");
  EXPECT_EQ(rows[1].Title, "Open Wi-Fi Settings");
  EXPECT_EQ(rows[1].Subtitle, "Browse + connect to networks (handles passwords)");
  EXPECT_EQ(rows[1].Icon,
            (kernel::Icon{kernel::IconTile, "antenna.radiowaves.left.and.right", "indigo"}));
  EXPECT_EQ(rows[1].Default, (kernel::Invocation{.ID = "qev.network.openWiFiSettings"}));

  EXPECT_EQ(p.Search({}, kernel::Query{.Raw = "toggle"})[0].Relevance, 900);
  EXPECT_EQ(p.Search({}, kernel::Query{.Raw = "settings"})[0].Relevance, 820);
  // "Enter" appears only in the toggle row's subtitle: a keyword match shows it, the subtitle
  // alone does not.
  EXPECT_TRUE(p.Search({}, kernel::Query{.Raw = "enter"}).empty());
}

TEST(Network, RadioStateInTheToggleRow) {
  struct Case {
    network::Status st;
    bool readable;
    std::string subtitle, glyph, tint;
  } cases[] = {
      {{true, "Home"}, true, "On \u00b7 connected to Home", "wifi", "blue"},
      {{true, ""}, true, "On \u00b7 not associated", "wifi", "blue"},
      {{false, "Home"}, true, "Currently off \u2014 Enter to turn on", "wifi.slash", "gray"},
      // A radio the desktop cannot read shows as off.
      {{true, "Home"}, false, "Currently off \u2014 Enter to turn on", "wifi.slash", "gray"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subtitle);
    auto desktop = std::make_shared<ports::RecordingDesktop>();
    desktop->SetWiFi(c.st);
    if (!c.readable) desktop->FailWith("WiFi", "no radio");
    provider p{std::make_shared<desktopRadio>(desktop)};
    auto rows = p.Search({}, kernel::Query{.Raw = "toggle"});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Subtitle, c.subtitle);
    EXPECT_EQ(rows[0].Icon, (kernel::Icon{kernel::IconTile, c.glyph, c.tint}));
    EXPECT_EQ(desktop->Calls().size(), 1u);
    p.Search({}, kernel::Query{.Raw = "xyz"});  // read whether or not anything matches
    p.Search({}, kernel::Query{.Raw = ""});
    EXPECT_EQ(desktop->Calls(), (std::vector<ports::DesktopCall>(2, {"WiFi", {}})));
  }
}

const std::string ports2 =
    "\nHardware Port: Ethernet\nDevice: en0\nEthernet Address: aa\n\n"
    "Hardware Port: Wi-Fi\n  Device:  en1 \nEthernet Address: bb\n";

TEST(DarwinRadio, Device) {
  struct Case {
    std::string name;
    std::optional<std::string> listing;  // absent: the run fails
    std::string device;
  } cases[] = {
      {"wi-fi port", ports2, "en1"},
      {"airport port", "Hardware Port: AirPort\nEthernet Address: cc\nDevice: en2\n", "en2"},
      {"no wi-fi port", "Hardware Port: Ethernet\nDevice: en3\n", "en0"},
      {"wi-fi port without device", "Hardware Port: Wi-Fi\n", "en0"},
      {"failing tool", std::nullopt, "en0"},
  };
  for (const auto& c : cases) {
    auto runner = std::make_shared<ScriptedRunner>();
    if (c.listing) runner->script["-listallhardwareports"] = ScriptedRunner::prints(*c.listing);
    darwinRadio r{runner};
    EXPECT_EQ(r.device(), c.device) << c.name;
    ASSERT_EQ(runner->calls.size(), 1u);
    EXPECT_EQ(runner->calls[0],
              (ScriptedRunner::Call{"/usr/sbin/networksetup", {"-listallhardwareports"}}));
  }
}

TEST(DarwinRadio, StatusAndToggle) {
  using R = ScriptedRunner;
  const auto on = R::prints("Wi-Fi Power (en1): On\n");
  struct Case {
    std::string name;
    std::optional<ports::RunReply> power, network;
    network::Status want;
  } cases[] = {
      {"on with network", on, R::prints("Current Wi-Fi Network: Home Net \n"), {true, "Home Net"}},
      {"on, not associated",
       on,
       R::prints("You are not associated with an AirPort network.\n"),
       {true, ""}},
      {"on, network unreadable", on, R::fails(), {true, ""}},
      {"on, unknown answer", on, R::prints("something else"), {true, ""}},
      {"off", R::prints("Wi-Fi Power (en1): Off\n"), std::nullopt, {false, ""}},
      {"power unreadable", R::fails(), std::nullopt, {false, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto runner = std::make_shared<ScriptedRunner>();
    runner->script["-listallhardwareports"] = R::prints(ports2);
    if (c.power) runner->script["-getairportpower"] = *c.power;
    if (c.network) runner->script["-getairportnetwork"] = *c.network;
    runner->script["-setairportpower"] = R::prints("");
    darwinRadio r{runner};
    EXPECT_EQ(r.Status(), c.want);
    const bool askedNetwork = runner->calls.size() == 3;
    EXPECT_EQ(askedNetwork, c.want.Powered);
    if (askedNetwork) {
      EXPECT_EQ(runner->calls[2].args, (Args{"-getairportnetwork", "en1"}));
    }
    EXPECT_EQ(runner->calls[1].args, (Args{"-getairportpower", "en1"}));

    runner->calls.clear();
    EXPECT_TRUE(r.Toggle());
    ASSERT_FALSE(runner->calls.empty());
    EXPECT_EQ(runner->calls.back(),
              (R::Call{"/usr/sbin/networksetup",
                       {"-setairportpower", "en1", c.want.Powered ? "off" : "on"}}));
  }

  auto runner = std::make_shared<ScriptedRunner>();
  darwinRadio r{runner};
  auto st = r.Toggle();  // every run fails: off on "en0", so it tries to turn it on
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "no process");
  EXPECT_EQ(runner->calls.back().args, (Args{"-setairportpower", "en0", "on"}));
}

// ---- the commands through the launcher ----

class NetworkLauncher : public qev::testing::LauncherFixture {
 protected:
  // Registers with the desktop (when set) and the runner, and runs the command from a row.
  void Run(const std::string& command) {
    Register(*launcher, desktop, runner);
    AddRows("qev.apps.search", 50,
            {kernel::Result{.ID = "row", .Title = "wifi", .Default = {.ID = command}}});
    StartLauncher();
    launcher->Show();
    launcher->Input("wifi");
    // The network provider is held back at top level: the spinner's and the hold-back's timers.
    ASSERT_TRUE(clock->WaitForTimers(2));
    clock->Advance(std::chrono::milliseconds(100));
    sink->WaitFor([](const kernel::View& v) { return v.Query == "wifi" && !v.Searching; });
    launcher->Key({kernel::KeyEnter});
    Flush();
  }
  std::shared_ptr<ScriptedRunner> runner = std::make_shared<ScriptedRunner>("linux");
  std::shared_ptr<ports::RecordingDesktop> desktop;
};

TEST_F(NetworkLauncher, ToggleWithoutARadioOnlyHides) {
  Run("qev.network.toggleWiFi");
  EXPECT_FALSE(panel->Visible());
  EXPECT_TRUE(runner->calls.empty());
}

TEST_F(NetworkLauncher, ADarwinRunnerGetsItsOwnRadio) {
  runner = std::make_shared<ScriptedRunner>("darwin");
  Run("qev.network.toggleWiFi");
  EXPECT_FALSE(panel->Visible());
  ASSERT_FALSE(runner->calls.empty());
  EXPECT_EQ(runner->calls.back().args, (Args{"-setairportpower", "en0", "on"}));
}

// The desktop's radio comes first, whatever the runner's system.
TEST_F(NetworkLauncher, ToggleAsksTheDesktop) {
  runner = std::make_shared<ScriptedRunner>("darwin");
  desktop = std::make_shared<ports::RecordingDesktop>();
  desktop->SetWiFi({.Powered = true, .SSID = "Home"});
  desktop->FailWith("ToggleWiFi", "the radio did not answer");
  Run("qev.network.toggleWiFi");
  EXPECT_FALSE(panel->Visible());
  EXPECT_TRUE(runner->calls.empty());
  ASSERT_FALSE(desktop->Calls().empty());
  EXPECT_EQ(desktop->Calls().back(), (ports::DesktopCall{"ToggleWiFi", {}}));
}

TEST_F(NetworkLauncher, OpenSettingsHidesThenAsksForTheWiFiPanel) {
  desktop = std::make_shared<ports::RecordingDesktop>();
  desktop->FailWith("WiFi", "no radio");
  Run("qev.network.openWiFiSettings");
  EXPECT_FALSE(panel->Visible());
  EXPECT_TRUE(runner->calls.empty());
  ASSERT_FALSE(desktop->Calls().empty());
  EXPECT_EQ(desktop->Calls().back(), (ports::DesktopCall{"OpenSettings", {"WiFi"}}));
}

TEST_F(NetworkLauncher, OpenSettingsWithoutADesktopOnlyHides) {
  Run("qev.network.openWiFiSettings");
  EXPECT_FALSE(panel->Visible());
  EXPECT_TRUE(runner->calls.empty());
}

}  // namespace
}  // namespace qev::contrib::network
