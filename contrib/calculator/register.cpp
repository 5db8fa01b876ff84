#include "contrib/calculator/register.h"

#include "contrib/calculator/math.h"
#include "contrib/common/commands.h"

namespace qev::contrib::calculator {

void Register(kernel::Launcher& launcher, std::shared_ptr<ports::Clipboard> clipboard) {
  launcher.AddProvider(std::make_shared<provider>());
  launcher.AddCommand(kernel::NewCommand(
      {.ID = "qev.calculator.copy", .Title = "Copy Result", .UserActionable = true},
      common::CopyArgument(std::move(clipboard), "Copied")));
}

std::vector<kernel::Result> provider::Search(const kernel::Context&, const kernel::Query& q) {
  if (q.Mode) return {};
  const std::string trimmed = q.Trimmed();
  if (trimmed.empty()) return {};
  auto value = eval(trimmed);
  if (!value) return {};
  return {kernel::Result{
      .ID = "calc:" + trimmed,
      .Title = *value,
      .Subtitle = trimmed,
      .Icon = {.Kind = kernel::IconBundle, .Ref = "com.apple.calculator"},
      .Default = {.ID = "qev.calculator.copy", .Arg = kernel::StringArg(*value)},
      .PrimaryActionTitle = "Copy",
      .RendererHint = "calculator",
      .StableIdentity = "qev.calculator",
      .ConfirmationToast = "Copied",
  }};
}

}  // namespace qev::contrib::calculator
