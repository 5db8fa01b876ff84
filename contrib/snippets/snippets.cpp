#include "contrib/snippets/snippets.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "contrib/snippets/editor.h"
#include "kernel/placeholders.h"
#include "kernel/text.h"

namespace qev::contrib::snippets {

namespace {

constexpr std::size_t previewLength = 60;  // code points

std::string preview(const std::string& body) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t n = 0; n < previewLength && at < body.size(); ++n) {
    auto r = kernel::DecodeRune(body, at);
    if (body[at] == '\n') {
      out += ' ';
    } else {
      out.append(body, at, r.size);
    }
    at += r.size;
  }
  return out;
}

// Pastes the expanded snippet into the application that was in front.
Status paste(Store& store, ports::Clipboard* clipboard, kernel::Exec& e) {
  auto s = store.Get(e.Arg.String());
  if (!s) return Ok();
  e.PasteToFrontmost(ports::Paste{.Text = expandBody(*s, clipboard)});
  return Ok();
}

// Writes the expanded snippet to the clipboard; the panel stays open.
Status copy(Store& store, ports::Clipboard* clipboard, kernel::Exec& e) {
  auto s = store.Get(e.Arg.String());
  if (!s) return Ok();
  std::string text = expandBody(*s, clipboard);
  if (!clipboard) return Ok();
  return clipboard->Write(ports::Paste{.Text = std::move(text)});
}

}  // namespace

std::shared_ptr<Store> Register(kernel::Launcher& launcher,
                                std::shared_ptr<ports::Clipboard> clipboard,
                                std::shared_ptr<ports::UserData> userData) {
  auto store = NewStore(userData ? userData->Path("snippets.json") : std::string());
  launcher.AddProvider(std::make_shared<provider>(store));
  launcher.AddCommand(kernel::NewCommand(
      {.ID = "qev.snippets.paste", .Title = "Paste Snippet"},
      [store, clipboard](kernel::Exec& e) { return paste(*store, clipboard.get(), e); }));
  launcher.AddCommand(kernel::NewCommand(
      {.ID = "qev.snippets.copy", .Title = "Copy Snippet to Clipboard"},
      [store, clipboard](kernel::Exec& e) { return copy(*store, clipboard.get(), e); }));
  RegisterEditor(launcher, store);
  return store;
}

std::vector<kernel::Result> provider::Search(const kernel::Context& ctx, const kernel::Query& q) {
  if (q.Mode) return {};
  const std::string filter = kernel::Lower(kernel::TrimSpace(q.Raw));
  if (filter.empty()) return {};
  std::vector<kernel::Result> out;
  for (const auto& s : store->List()) {
    if (ctx.Done()) return {};
    if (kernel::Lower(s.Name).find(filter) != std::string::npos ||
        kernel::Lower(s.Trigger).find(filter) != std::string::npos) {
      out.push_back(snippetResult(s));
    }
  }
  return out;
}

kernel::Result snippetResult(const Snippet& s) {
  std::string subtitle = preview(s.Body);
  if (!s.Trigger.empty()) subtitle = "Trigger: " + s.Trigger + " \u00B7 " + subtitle;
  const std::string id = "qev.snippets." + s.ID;
  kernel::Result r{
      .ID = id,
      .Title = s.Name,
      .Subtitle = std::move(subtitle),
      .Icon = {.Kind = kernel::IconTile, .Ref = "text.cursor", .Tint = "green"},
      .Default = {.ID = "qev.snippets.paste", .Arg = kernel::StringArg(s.ID)},
      .PrimaryActionTitle = "Paste",
      .Actions =
          {
              kernel::Action{
                  .ID = "qev.snippets.action.paste",
                  .Title = "Paste",
                  .Icon = "arrow.down.doc",
                  .Invocation = {.ID = "qev.snippets.paste", .Arg = kernel::StringArg(s.ID)}},
              kernel::Action{
                  .ID = "qev.snippets.action.copy",
                  .Title = "Copy",
                  .Icon = "doc.on.doc",
                  .Invocation = {.ID = "qev.snippets.copy", .Arg = kernel::StringArg(s.ID)},
                  .KeepOpen = true},
          },
      .StableIdentity = id,
  };
  std::ranges::move(EditActions(s), std::back_inserter(r.Actions));
  return r;
}

std::string expandBody(const Snippet& s, ports::Clipboard* clipboard) {
  std::string clip;
  if (clipboard) {
    if (auto p = clipboard->Read()) clip = p->Text;
  }
  return kernel::ExpandTokens(s.Body, std::nullopt, clip, std::nullopt);
}

}  // namespace qev::contrib::snippets
