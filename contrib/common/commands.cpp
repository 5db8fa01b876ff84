#include "contrib/common/commands.h"

namespace qev::contrib::common {

kernel::CommandFunc CopyArgument(std::shared_ptr<ports::Clipboard> clipboard, std::string toast) {
  return [clipboard = std::move(clipboard), toast = std::move(toast)](kernel::Exec& e) -> Status {
    if (!clipboard) return Ok();
    if (auto st = clipboard->Write(ports::Paste{.Text = e.Arg.String()}); !st) return st;
    if (!toast.empty()) e.Toast(toast);
    return Ok();
  };
}

std::string AppName(ports::Desktop* desktop, ports::AppKind kind) {
  return desktop ? desktop->AppName(kind) : std::string(ports::Name(kind));
}

kernel::CommandFunc OpenDefaultApp(std::shared_ptr<ports::Desktop> desktop, ports::AppKind kind) {
  return [desktop = std::move(desktop), kind](kernel::Exec& e) -> Status {
    e.Hide();
    if (!desktop) return Ok();
    return desktop->OpenDefaultApp(kind);
  };
}

}  // namespace qev::contrib::common
