#include "kernel/types.h"

#include "kernel/text.h"

namespace qev::kernel {

std::string Query::Trimmed() const {
  return TrimSpace(Raw);
}

bool Query::Empty() const {
  return Trimmed().empty();
}

Arg StringArg(std::string text) {
  Arg a;
  a.kind_ = Arg::argString;
  a.s_ = std::move(text);
  return a;
}

Arg WithFields(Arg a, std::map<std::string, std::string> fields) {
  a.fields_ = std::move(fields);
  return a;
}

const std::string& Arg::Field(const std::string& key) const {
  static const std::string none;
  auto it = fields_.find(key);
  return it == fields_.end() ? none : it->second;
}

Row project(const Result& r) {
  return Row{
      .ID = r.ID,
      .Title = r.Title,
      .Subtitle = r.Subtitle,
      .Icon = r.Icon,
      .Default = r.Default,
      .PrimaryActionTitle = r.PrimaryActionTitle,
      .Actions = r.Actions,
      .RendererHint = r.RendererHint,
      .EntersMode = r.EntersMode,
      .ConsumesQuery = r.ConsumesQuery,
      .StaysInMode = r.StaysInMode,
      .Toast = r.ConfirmationToast,
      .Details = r.Details,
  };
}

Status FuncCommand::Execute(Exec& e) {
  return run_ ? run_(e) : Ok();
}

std::shared_ptr<Command> NewCommand(CommandInfo info, CommandFunc run) {
  return std::make_shared<FuncCommand>(std::move(info), std::move(run));
}

}  // namespace qev::kernel
