#include "contrib/quicklinks/quicklinks.h"

#include "contrib/common/store_file.h"
#include "contrib/common/text.h"
#include "contrib/quicklinks/editor.h"
#include "kernel/placeholders.h"
#include "kernel/score.h"
#include "kernel/text.h"

namespace qev::contrib::quicklinks {

using common::json;

namespace {

// Fills in the link's address, hides the panel and opens it: an absolute path as the file it
// names, anything else as a link.
Status openLink(Store& store, ports::Clipboard* clip, ports::Desktop* desktop, kernel::Exec& e) {
  auto payload = decodePayload(e.Arg.String());
  if (!payload) return Ok();
  auto link = store.Get(payload->id);
  if (!link) return Ok();

  std::optional<std::string> argument;
  if (!payload->arg.empty()) argument = payload->arg;
  const std::string encoded = argument ? common::PercentEncode(*argument) : std::string();

  static constexpr std::string_view token = "{argument}";
  std::string address;
  const std::string& tmpl = link->URLTemplate;
  for (std::size_t at = 0;;) {
    std::size_t hit = tmpl.find(token, at);
    if (hit == std::string::npos) {
      address.append(tmpl, at);
      break;
    }
    address.append(tmpl, at, hit - at);
    address += encoded;
    at = hit + token.size();
  }

  std::string clipText;
  if (clip) {
    if (auto p = clip->Read()) clipText = p->Text;
  }
  address = kernel::ExpandTokens(address, argument, clipText, std::nullopt);
  if (address.empty()) return Ok();

  e.Hide();
  if (!desktop) return Ok();
  if (address.starts_with('/')) return desktop->OpenPath(address);
  return desktop->OpenLink(address);
}

}  // namespace

std::shared_ptr<Store> Register(kernel::Launcher& launcher,
                                std::shared_ptr<ports::Clipboard> clipboard,
                                std::shared_ptr<ports::UserData> userData,
                                std::shared_ptr<ports::Desktop> desktop) {
  auto store =
      std::make_shared<Store>(userData ? userData->Path("quicklinks.json") : std::string());
  store->load();
  launcher.AddProvider(std::make_shared<provider>(store));
  launcher.AddCommand(kernel::NewCommand(
      {.ID = "qev.quicklinks.open", .Title = "Open Quicklink"},
      [store, clipboard = std::move(clipboard), desktop = std::move(desktop)](kernel::Exec& e) {
        return openLink(*store, clipboard.get(), desktop.get(), e);
      }));
  RegisterEditor(launcher, store);
  return store;
}

std::string encodePayload(const openPayload& p) {
  return common::Marshal(json{{"id", p.id}, {"arg", p.arg}}, false);
}

std::optional<openPayload> decodePayload(const std::string& text) {
  auto doc = common::Parse(text);
  if (!doc) return std::nullopt;
  openPayload p;
  if (!common::DecodeStringFields(*doc, {{"id", &p.id}, {"arg", &p.arg}})) return std::nullopt;
  return p;
}

std::vector<kernel::Result> provider::Search(const kernel::Context& ctx, const kernel::Query& q) {
  if (q.Mode) return {};
  const std::string text = kernel::TrimSpace(q.Raw);
  if (text.empty()) return {};

  if (auto space = text.find(' '); space != std::string::npos) {
    if (auto link = store->KeywordMatch(kernel::Lower(text.substr(0, space)))) {
      return {linkResult(*link, kernel::TrimSpace(text.substr(space + 1)))};
    }
  }
  if (auto link = store->KeywordMatch(text)) return {linkResult(*link, std::nullopt)};

  const std::string folded = kernel::Lower(text);
  std::vector<kernel::Result> out;
  for (const auto& link : store->List()) {
    if (ctx.Done()) return {};
    if (kernel::Lower(link.Name).find(folded) == std::string::npos) continue;
    auto r = linkResult(link, std::nullopt);
    r.Relevance = kernel::Score(text, link.Name, link.Keyword);
    out.push_back(std::move(r));
  }
  return out;
}

kernel::Result linkResult(const Quicklink& link, const std::optional<std::string>& argument) {
  const std::string base = "qev.quicklinks." + link.ID;
  kernel::Result r{
      .ID = base,
      .Title = link.Name,
      .Icon = {.Kind = kernel::IconTile,
               .Ref = link.Icon.empty() ? std::string("link") : link.Icon,
               .Tint = "blue"},
      .Default = {.ID = "qev.quicklinks.open",
                  .Arg = kernel::StringArg(
                      encodePayload({.id = link.ID, .arg = argument.value_or("")}))},
      .Actions = EditActions(link),
      .StableIdentity = base,
      .Relevance = 1000,
  };
  if (argument) {
    r.ID += "?" + *argument;
    r.Title += " \u2014 " + *argument;
    r.Subtitle = "Open with `" + link.Keyword + "`";
  } else if (link.RequiresArgument()) {
    r.Subtitle = "Type a query after `" + link.Keyword + " `";
  } else {
    r.Subtitle = "Keyword: " + link.Keyword;
  }
  return r;
}

}  // namespace qev::contrib::quicklinks
