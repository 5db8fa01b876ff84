#include "contrib/settings/settings.h"

#include "kernel/text.h"

namespace qev::contrib::settings {

void Register(kernel::Launcher& launcher) {
  launcher.AddProvider(std::make_shared<provider>());
  launcher.AddCommand(kernel::NewCommand(
      {.ID = "qev.settings.open", .Title = "Open Settings", .UserActionable = true}));
  launcher.AddCommand(kernel::NewCommand({.ID = "qev.settings.noop", .Title = "No Action"}));
}

provider::provider()
    : mode(std::make_shared<const kernel::Mode>(kernel::Mode{
          .ID = "qev.settings",
          .DisplayName = "Settings",
          .Placeholder = "Settings",
          .OwnerProviderID = "qev.settings",
          .Icon = {.Kind = kernel::IconSymbol, .Ref = "gearshape.fill"},
      })) {}

std::vector<kernel::Result> provider::Search(const kernel::Context&, const kernel::Query& q) {
  if (q.Mode && q.Mode->ID == mode->ID) {
    return {kernel::Result{
        .ID = "qev.settings.panel",
        .Title = "Settings",
        .Default = {.ID = "qev.settings.noop"},
        .PrimaryActionTitle = "No Action",
        .RendererHint = "settings",
        .StaysInMode = true,
    }};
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
