#include "contrib/settings/settings.h"

#include <algorithm>
#include <iterator>

#include "kernel/text.h"

namespace qev::contrib::settings {

namespace {

// Switches one preference, then searches again so its row shows the new state; a switch that
// fails says why in a toast.
kernel::CommandFunc toggle(std::shared_ptr<Preferences> prefs, std::string name,
                           bool (Preferences::*get)(), Status (Preferences::*set)(bool)) {
  return [prefs = std::move(prefs), name = std::move(name), get, set](kernel::Exec& e) -> Status {
    if (!prefs) return Ok();
    Status st = ((*prefs).*set)(!((*prefs).*get)());
    if (!st) e.ErrorToast(name + " was not changed: " + st.error().message);
    e.Refresh();
    return st;
  };
}

kernel::Result preferenceRow(std::string id, std::string title, bool on, std::string onText,
                             std::string offText, std::string symbol) {
  return kernel::Result{
      .ID = "qev.settings." + id,
      .Title = std::move(title),
      .Subtitle = on ? std::move(onText) : std::move(offText),
      .Icon = {.Kind = kernel::IconTile, .Ref = std::move(symbol), .Tint = on ? "green" : "gray"},
      .Default = {.ID = "qev.settings.toggle." + id},
      .PrimaryActionTitle = on ? "Turn Off" : "Turn On",
      .StaysInMode = true,
      .StableIdentity = "qev.settings." + id,
      .SkipFrecency = true,
  };
}

}  // namespace

void Register(kernel::Launcher& launcher, std::shared_ptr<Preferences> prefs,
              std::vector<Section> sections) {
  launcher.AddProvider(std::make_shared<provider>(prefs, std::move(sections)));
  launcher.AddCommand(
      kernel::NewCommand({.ID = "qev.settings.setHotkey", .Title = "Change the Hot-key"},
                         [prefs](kernel::Exec& e) -> Status {
                           if (!prefs) return Ok();
                           const std::string wanted = e.Arg.String();
                           Status st = prefs->SetHotkey(wanted);
                           e.Toast(st ? "The hot-key is now " + prefs->Hotkey()
                                      : "The hot-key was not changed: " + st.error().message);
                           e.Refresh();
                           return st;
                         }));
  launcher.AddCommand(kernel::NewCommand(
      {.ID = "qev.settings.toggle.startAtLogin", .Title = "Start Qev at Login On or Off"},
      toggle(prefs, "Start at Login", &Preferences::StartsAtLogin,
             &Preferences::SetStartsAtLogin)));
  launcher.AddCommand(kernel::NewCommand(
      {.ID = "qev.settings.toggle.statistics", .Title = "Usage Statistics On or Off"},
      toggle(prefs, "Usage Statistics", &Preferences::SendsStatistics,
             &Preferences::SetSendsStatistics)));
  launcher.AddCommand(kernel::NewCommand(
      {.ID = "qev.settings.open", .Title = "Open Settings", .UserActionable = true}));
  launcher.AddCommand(kernel::NewCommand({.ID = "qev.settings.noop", .Title = "No Action"}));
}

provider::provider(std::shared_ptr<Preferences> prefs, std::vector<Section> sections)
    : mode(std::make_shared<const kernel::Mode>(kernel::Mode{
          .ID = "qev.settings",
          .DisplayName = "Settings",
          .Placeholder = "Settings",
          .OwnerProviderID = "qev.settings",
          .Icon = {.Kind = kernel::IconSymbol, .Ref = "gearshape.fill"},
      })),
      prefs(std::move(prefs)),
      sections(std::move(sections)) {}

std::vector<kernel::Result> provider::preferenceRows(const std::string& typed) {
  if (!prefs) return {};
  const std::string filter = kernel::Lower(typed);
  std::vector<kernel::Result> rows{
      kernel::Result{
          .ID = "qev.settings.hotkey",
          .Title = "Hot-key",
          .Subtitle = prefs->Hotkey() + " \u2014 Enter to record a new one, or type one such as "
                                        "Ctrl+Alt+Space",
          .Icon = {.Kind = kernel::IconTile, .Ref = "gearshape.fill", .Tint = "blue"},
          .Default = {.ID = "qev.settings.noop"},
          .PrimaryActionTitle = "Record",
          .RendererHint = "qevHotkey",
          .StaysInMode = true,
          .StableIdentity = "qev.settings.hotkey",
          .SkipFrecency = true,
      },
      preferenceRow("startAtLogin", "Start at Login", prefs->StartsAtLogin(),
                    "On \u2014 Qev starts when you log in", "Off \u2014 start Qev yourself",
                    "power"),
      preferenceRow("statistics", "Usage Statistics", prefs->SendsStatistics(),
                    "On \u2014 anonymous usage counts are sent",
                    "Off \u2014 nothing about your use is sent", "checklist"),
  };
  std::erase_if(rows, [&](const kernel::Result& r) {
    return kernel::Lower(r.Title).find(filter) == std::string::npos;
  });
  return rows;
}

std::vector<kernel::Result> provider::Search(const kernel::Context& ctx, const kernel::Query& q) {
  if (q.Mode && q.Mode->ID == mode->ID) {
    const std::string typed = kernel::TrimSpace(q.Raw);
    // A key combination: offered as the new hot-key, the rest makes no sense of it.
    if (prefs && typed.find('+') != std::string::npos) {
      return {kernel::Result{
          .ID = "qev.settings.setHotkey",
          .Title = "Use " + typed + " as the Hot-key",
          .Subtitle = "Now " + prefs->Hotkey(),
          .Icon = {.Kind = kernel::IconTile, .Ref = "gearshape.fill", .Tint = "blue"},
          .Default = {.ID = "qev.settings.setHotkey", .Arg = kernel::StringArg(typed)},
          .PrimaryActionTitle = "Change",
          .StaysInMode = true,
          .SkipFrecency = true,
      }};
    }
    std::vector<kernel::Result> rows = preferenceRows(typed);
    for (const auto& section : sections) {
      if (ctx.Done()) return {};
      std::ranges::move(section(typed), std::back_inserter(rows));
    }
    if (rows.empty() && !prefs && sections.empty()) {
      rows.push_back(kernel::Result{
          .ID = "qev.settings.panel",
          .Title = "Settings",
          .Default = {.ID = "qev.settings.noop"},
          .PrimaryActionTitle = "No Action",
          .RendererHint = "settings",
          .StaysInMode = true,
      });
    }
    return rows;
  }
  const std::string filter = kernel::Lower(kernel::TrimSpace(q.Raw));
  if (filter.empty() || !std::string_view("settings").starts_with(filter)) return {};
  return {kernel::Result{
      .ID = "qev.settings.entry",
      .Title = "Settings",
      .Subtitle = "Configure Qev \u2014 hotkeys, permissions, themes",
      .Icon = mode->Icon,
      .Default = {.ID = "qev.settings.open"},
      .PrimaryActionTitle = "Enter Mode",
      .RendererHint = "qevSettingsEntry",
      .EntersMode = mode,
  }};
}

}  // namespace qev::contrib::settings
