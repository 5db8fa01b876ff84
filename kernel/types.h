#pragma once

// The launcher's vocabulary: what providers return, the rows the launcher publishes, modes,
// the View that reaches the page, and the Provider and Command contracts.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/context.h"
#include "kernel/error.h"

namespace qev::kernel {

using CommandID = std::string;

struct Mode;
using ModeRef = std::shared_ptr<const Mode>;

// What a provider is asked.
struct Query {
  std::string Raw;  // exactly as typed
  ModeRef Mode;     // absent at top level

  // Raw without leading and trailing Unicode white space.
  std::string Trimmed() const;
  bool Empty() const;
};

// The argument of an invocation. Its fields are private to the core: the page never sees them.
class Arg {
 public:
  Arg() = default;
  const std::string& String() const { return s_; }
  bool Zero() const { return kind_ == argNone; }
  // What the user filled in for the field key of an action's form; empty when absent.
  const std::string& Field(const std::string& key) const;
  bool operator==(const Arg&) const = default;

 private:
  enum argKind : int { argNone = 0, argString = 1 };
  friend Arg StringArg(std::string text);
  friend Arg WithFields(Arg a, std::map<std::string, std::string> fields);
  argKind kind_ = argNone;
  std::string s_;
  std::map<std::string, std::string> fields_;
};

Arg StringArg(std::string text);
// a with the values of a filled-in form.
Arg WithFields(Arg a, std::map<std::string, std::string> fields);

struct Invocation {
  kernel::CommandID ID;
  kernel::Arg Arg;
  bool operator==(const Invocation&) const = default;
};

enum IconKind : int {
  IconNone = 0,
  IconSymbol = 1,
  IconFile = 2,
  IconBundle = 3,
  IconTile = 5,
};

struct Icon {
  int Kind = IconNone;  // an IconKind; other values are drawn as symbols
  std::string Ref;
  std::string Tint;
  bool operator==(const Icon&) const = default;
};

// One text the user fills in before an action runs, shown with Value in it.
struct FormField {
  std::string Key;
  std::string Label;
  std::string Value;
  bool Multiline = false;
  bool operator==(const FormField&) const = default;
};

struct Action {
  std::string ID;
  std::string Title;
  std::string Icon;  // a glyph name
  kernel::Invocation Invocation;
  bool KeepOpen = false;
  std::string Toast;
  // When present, the page asks for these first and the command reads them with Arg::Field.
  std::vector<FormField> Form;
  bool operator==(const Action&) const = default;
};

enum KeyCode : int {
  KeyEnter = 0,
  KeyEscape = 1,
  KeyTab = 2,
  KeyUp = 3,
  KeyDown = 4,
};

struct Key {
  int Code = 0;  // a KeyCode; other values do nothing
  bool operator==(const Key&) const = default;
};

struct Binding {
  kernel::Key Key;
  kernel::CommandID CommandID;
  bool operator==(const Binding&) const = default;
};

// A scoped search owned by one provider. The provider keeps one record for its lifetime; the
// launcher holds references to it and never copies or changes it.
struct Mode {
  std::string ID;
  std::string DisplayName;
  std::string Placeholder;
  std::string OwnerProviderID;
  kernel::Icon Icon;
  std::vector<Binding> Bindings;
  bool Multiline = false;
};

// Texts by name that the layout a row's RendererHint names reads besides its title and subtitle
// (an event's start and end, say). Machine-readable: never shown as they are.
using RowDetails = std::map<std::string, std::string>;

// What a provider returns for one candidate.
struct Result {
  std::string ID;
  std::string Title;
  std::string Subtitle;
  kernel::Icon Icon;
  kernel::Invocation Default;
  std::string PrimaryActionTitle;
  std::vector<Action> Actions;
  std::string RendererHint;
  ModeRef EntersMode;
  bool ConsumesQuery = false;
  bool StaysInMode = false;
  RowDetails Details;
  std::string StableIdentity;
  bool PreferredInitial = false;
  bool SkipFrecency = false;
  std::string ConfirmationToast;
  std::optional<double> Relevance;

  const std::string& Identity() const { return StableIdentity.empty() ? ID : StableIdentity; }
};

// A published row.
struct Row {
  std::string ID;
  std::string Title;
  std::string Subtitle;
  kernel::Icon Icon;
  kernel::Invocation Default;
  std::string PrimaryActionTitle;
  std::vector<Action> Actions;
  std::string RendererHint;
  ModeRef EntersMode;
  bool ConsumesQuery = false;
  bool StaysInMode = false;
  std::string Toast;
  RowDetails Details;
  bool operator==(const Row&) const = default;
};

// The Result -> Row projection.
Row project(const Result& r);

enum ToastKind : int {
  ToastInfo = 0,
  ToastError = 1,  // something the user asked for failed
};

struct Toast {
  std::string Text;
  int Kind = ToastInfo;  // a ToastKind
  bool operator==(const Toast&) const = default;
};

struct Suggestion {
  std::string Tail;
  bool operator==(const Suggestion&) const = default;
};

// The complete state of the panel.
struct View {
  std::uint64_t Generation = 0;
  std::string Query;
  ModeRef Mode;
  std::vector<Row> Rows;
  std::string SelectedID;
  bool Searching = false;
  bool Spinner = false;
  std::optional<kernel::Toast> Toast;
  std::string Placeholder;
  std::optional<kernel::Suggestion> Suggestion;
};

// A source of results. Search runs on a task of its own, possibly while an earlier call still
// runs; it must return promptly once ctx is done (its answer is then discarded).
class Provider {
 public:
  virtual ~Provider() = default;
  virtual std::string ID() const = 0;
  virtual int Priority() const = 0;
  virtual std::vector<Result> Search(const Context& ctx, const Query& q) = 0;
};

class Exec;

// An action that rows invoke by identifier. Execute runs on the launcher's loop, so it must not
// block for long; the launcher ignores the returned error.
class Command {
 public:
  virtual ~Command() = default;
  virtual Status Execute(Exec& e) = 0;
  virtual CommandID ID() const = 0;
  virtual std::string Title() const = 0;
  virtual bool UserActionable() const = 0;
};

// What a command declares about itself.
struct CommandInfo {
  CommandID ID;
  std::string Title;
  bool UserActionable = false;
};

using CommandFunc = std::function<Status(Exec&)>;

// A command that is its declaration and a function: most commands hold nothing but the services
// their function captures. Without a function it does nothing and succeeds.
class FuncCommand final : public Command {
 public:
  FuncCommand(CommandInfo info, CommandFunc run) : info_(std::move(info)), run_(std::move(run)) {}
  Status Execute(Exec& e) override;
  CommandID ID() const override { return info_.ID; }
  std::string Title() const override { return info_.Title; }
  bool UserActionable() const override { return info_.UserActionable; }

 private:
  const CommandInfo info_;
  const CommandFunc run_;
};

std::shared_ptr<Command> NewCommand(CommandInfo info, CommandFunc run = nullptr);

// Receives every new state, on the launcher's loop.
class ViewSink {
 public:
  virtual ~ViewSink() = default;
  virtual void Present(View v) = 0;
};

}  // namespace qev::kernel
