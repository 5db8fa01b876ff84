#include "contrib/calculator/register.h"

#include "contrib/calculator/math.h"

namespace qev::contrib::calculator {

void Register(kernel::Launcher& launcher, std::shared_ptr<ports::Clipboard> clipboard) {
  launcher.AddProvider(std::make_shared<provider>());
  launcher.AddCommand(std::make_shared<copyResult>(std::move(clipboard)));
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

Status copyResult::Execute(kernel::Exec& e) {
  if (!clip) return Ok();
  if (auto st = clip->Write(ports::Paste{.Text = e.Arg.String()}); !st) return st;
  e.Toast("Copied");
  return Ok();
}

}  // namespace qev::contrib::calculator
