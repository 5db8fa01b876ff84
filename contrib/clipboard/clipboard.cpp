#include "contrib/clipboard/clipboard.h"

#include <algorithm>
#include <chrono>

#include "kernel/text.h"

namespace qev::contrib::clipboard {

using namespace std::chrono_literals;

namespace {

constexpr std::string_view entryWord = "clipboard";

kernel::ModeRef makeMode() {
  return std::make_shared<const kernel::Mode>(kernel::Mode{
      .ID = "qev.clipboard",
      .DisplayName = "Clipboard",
      .Placeholder = "Search clipboard\u2026",
      .OwnerProviderID = "qev.clipboard",
      .Icon = {.Kind = kernel::IconSymbol, .Ref = "doc.on.clipboard.fill"},
  });
}

kernel::Result loadMoreRow() {
  return kernel::Result{
      .ID = "qev.clipboard.loadMore",
      .Title = "Loading more\u2026",
      .Subtitle = "Scroll to reveal older clipboard entries",
      .Icon = {.Kind = kernel::IconSymbol, .Ref = "arrow.down.circle"},
      .Default = {.ID = "qev.clipboard.loadMore"},
      .PrimaryActionTitle = "Load More",
      .RendererHint = "qevClipboardLoadMore",
      .StaysInMode = true,
      .StableIdentity = "qev.clipboard.loadMore",
      .SkipFrecency = true,
  };
}

Status paste(Store& store, kernel::Exec& e) {
  if (auto found = store.Get(e.Arg.String())) e.PasteToFrontmost(pasteOf(*found));
  return Ok();
}

Status copy(Store& store, ports::Clipboard* clipboard, kernel::Exec& e) {
  auto found = store.Get(e.Arg.String());
  if (!found || !clipboard) return Ok();
  return clipboard->Write(pasteOf(*found));
}

Status togglePin(Store& store, kernel::Exec& e) {
  store.TogglePin(e.Arg.String());
  e.Refresh();
  return Ok();
}

Status deleteEntry(Store& store, kernel::Exec& e) {
  store.Delete(e.Arg.String());
  e.Refresh();
  return Ok();
}

Status loadMore(provider& p, kernel::Exec& e) {
  p.loadMore();
  e.Refresh();
  return Ok();
}

}  // namespace

std::shared_ptr<Store> Register(kernel::Launcher& launcher,
                                std::shared_ptr<ports::Clipboard> clipboard,
                                std::shared_ptr<ports::Clock> clock) {
  auto store = std::make_shared<Store>(clock);
  auto p = std::make_shared<provider>(store);
  launcher.AddProvider(p);
  auto withStore = [&](kernel::CommandInfo info, Status (*run)(Store&, kernel::Exec&)) {
    launcher.AddCommand(kernel::NewCommand(
        std::move(info), [store, run](kernel::Exec& e) { return run(*store, e); }));
  };
  withStore({.ID = "qev.clipboard.paste", .Title = "Paste", .UserActionable = true}, paste);
  launcher.AddCommand(kernel::NewCommand(
      {.ID = "qev.clipboard.copy", .Title = "Copy", .UserActionable = true},
      [store, clipboard](kernel::Exec& e) { return copy(*store, clipboard.get(), e); }));
  withStore({.ID = "qev.clipboard.pin", .Title = "Pin", .UserActionable = true}, togglePin);
  withStore({.ID = "qev.clipboard.delete", .Title = "Delete", .UserActionable = true}, deleteEntry);
  launcher.AddCommand(
      kernel::NewCommand({.ID = "qev.clipboard.loadMore", .Title = "Load More Clipboard Entries"},
                         [p](kernel::Exec& e) { return loadMore(*p, e); }));
  launcher.AddCommand(kernel::NewCommand({.ID = "qev.clipboard.noop", .Title = "No Action"}));
  if (clipboard) {
    launcher.Background([store, clipboard, clock](const kernel::Context& ctx) {
      watch(ctx, *store, clipboard, clock, 500ms);
    });
  }
  return store;
}

// ---- provider ----

provider::provider(std::shared_ptr<Store> s) : store(std::move(s)), mode(makeMode()) {}

std::vector<kernel::Result> provider::Search(const kernel::Context& ctx, const kernel::Query& q) {
  if (q.Mode && q.Mode->ID == mode->ID) return modeList(ctx, q);
  std::string folded = kernel::Lower(kernel::TrimSpace(q.Raw));
  if (folded.empty() || !entryWord.starts_with(folded)) return {};
  std::size_t n = store->Len();
  return {kernel::Result{
      .ID = "qev.clipboard.entry",
      .Title = "Clipboard History",
      .Subtitle = n > 0 ? std::to_string(n) + " items" : "Empty",
      .Icon = mode->Icon,
      .Default = {.ID = "qev.clipboard.noop"},
      .PrimaryActionTitle = "Enter Mode",
      .RendererHint = "qevClipboardEntry",
      .EntersMode = mode,
  }};
}

namespace {

// kernel::Lower into a buffer that is reused across entries: lower-casing a thousand texts must
// not cost a thousand allocations.
void lowerInto(std::string& out, std::string_view s) {
  out.clear();
  for (std::size_t at = 0; at < s.size();) {
    // A run of ASCII bytes at a time, in a loop simple enough to vectorise.
    std::size_t run = at;
    while (run < s.size() && static_cast<unsigned char>(s[run]) < 0x80) ++run;
    if (run > at) {
      std::size_t base = out.size();
      out.resize(base + (run - at));
      char* dst = out.data() + base;
      for (std::size_t i = at; i < run; ++i) {
        char c = s[i];
        *dst++ = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      }
      at = run;
      continue;
    }
    std::size_t n = kernel::DecodeRune(s, at).size;
    out += kernel::Lower(s.substr(at, n));  // one code point: short enough to stay off the heap
    at += n;
  }
}

}  // namespace

std::vector<kernel::Result> provider::modeList(const kernel::Context& ctx, const kernel::Query& q) {
  const std::string filter = kernel::Lower(kernel::TrimSpace(q.Raw));
  const auto snapshot = store->Snapshot();
  const std::vector<entry>& all = *snapshot;
  const std::size_t limit = static_cast<std::size_t>(Loaded());

  std::vector<const entry*> kept;
  kept.reserve(all.size());
  std::string lowered;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const entry& e = all[i];
    if (!filter.empty()) {
      if (i % 64 == 0 && ctx.Done()) return {};
      // Images have no text, so any filter hides them; files match on their whole path.
      if (e.Text.empty()) continue;
      lowerInto(lowered, e.Text);
      if (lowered.find(filter) == std::string::npos) continue;
    }
    kept.push_back(&e);
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const entry* a, const entry* b) { return cmpEntry(*a, *b) < 0; });

  bool cut = filter.empty() && kept.size() > limit;
  if (cut) kept.resize(limit);
  if (ctx.Done()) return {};

  std::vector<kernel::Result> rows;
  rows.reserve(kept.size() + 1);
  for (const entry* e : kept) rows.push_back(rowResult(*e));
  if (cut) rows.push_back(loadMoreRow());
  return rows;
}

void provider::loadMore() {
  std::lock_guard lock(mu);
  loaded += pageSize;
}

int provider::Loaded() {
  std::lock_guard lock(mu);
  return loaded;
}

void provider::ModeDidActivate(const kernel::Mode&) {}

void provider::ModeWillDeactivate(const kernel::Mode&) {
  std::lock_guard lock(mu);
  loaded = pageSize;
}

// ---- rows ----

kernel::Result rowResult(const entry& e) {
  const char* icon = e.Kind == kindFile ? "doc" : e.Kind == kindImage ? "photo" : "text.alignleft";
  auto on = [&](const char* command) {
    return kernel::Invocation{.ID = command, .Arg = kernel::StringArg(e.ID)};
  };
  // The pin action describes what it will do.
  return kernel::Result{
      .ID = "qev.clipboard.row." + e.ID,
      .Title = e.previewTitle(),
      .Subtitle = e.kindLabel().append(e.Pinned ? " \u00B7 Pinned" : ""),
      .Icon = {.Kind = kernel::IconSymbol, .Ref = icon},
      .Default = on("qev.clipboard.paste"),
      .PrimaryActionTitle = "Paste",
      .Actions =
          {
              {.ID = "qev.clipboard.action.paste",
               .Title = "Paste",
               .Icon = "arrow.down.doc",
               .Invocation = on("qev.clipboard.paste")},
              {.ID = "qev.clipboard.action.copy",
               .Title = "Copy",
               .Icon = "doc.on.doc",
               .Invocation = on("qev.clipboard.copy"),
               .KeepOpen = true,
               .Toast = "Copied"},
              {.ID = "qev.clipboard.action.pin",
               .Title = e.Pinned ? "Unpin" : "Pin",
               .Icon = e.Pinned ? "pin.slash" : "pin",
               .Invocation = on("qev.clipboard.pin"),
               .KeepOpen = true,
               .Toast = e.Pinned ? "Unpinned" : "Pinned"},
              {.ID = "qev.clipboard.action.delete",
               .Title = "Delete",
               .Icon = "trash",
               .Invocation = on("qev.clipboard.delete"),
               .KeepOpen = true},
          },
      .RendererHint = "qevClipboardRow",
  };
}

ports::Paste pasteOf(const entry& e) {
  switch (e.Kind) {
    case kindFile:
      if (e.Text.empty()) return {};
      return ports::Paste{.Paths = {e.Text}};
    case kindImage: {
      auto bytes = e.PNGBytes();
      return ports::Paste{.PNG = ports::Bytes(bytes.begin(), bytes.end())};
    }
    default:
      return ports::Paste{.Text = e.Text};
  }
}

}  // namespace qev::contrib::clipboard
