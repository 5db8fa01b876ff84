#include "apps/desktop/win32/catalog.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unordered_set>

#include "apps/desktop/win32/start_menu.h"
#include "kernel/text.h"

namespace qev::desktop {

namespace fs = std::filesystem;
using contrib::apps::Entries;
using contrib::apps::Entry;

namespace {

std::string utf8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

struct item {
  std::string path;
  std::string name;
  bool dir = false;
};

// Sub-folders are recognised without following links, so a linked folder cannot lead the walk
// round in a circle.
std::vector<item> readFolder(const std::string& folder) {
  std::vector<item> out;
  std::error_code ec;
  fs::directory_iterator it(fs::path(folder), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code typeErr;
    const bool dir = it->symlink_status(typeErr).type() == fs::file_type::directory;
    out.push_back(item{utf8(it->path()), utf8(it->path().filename()), dir});
  }
  std::sort(out.begin(), out.end(), [](const item& a, const item& b) { return a.name < b.name; });
  return out;
}

void addShortcut(const item& it, std::unordered_set<std::string>& seen, std::vector<Entry>& out) {
  if (!kernel::Lower(it.name).ends_with(".lnk")) return;
  const std::string name = it.name.substr(0, it.name.rfind('.'));
  if (name.empty()) return;
  std::string key = kernel::Lower(name);
  if (key.find("uninstall") != std::string::npos || key.find("help") != std::string::npos) return;
  if (!seen.insert(std::move(key)).second) return;
  Entry e{.ID = "app:" + it.path, .Name = name, .Path = it.path};
  if (!e.Path.empty()) e.Icon = kernel::Icon{.Kind = kernel::IconFile, .Ref = e.Path};
  out.push_back(std::move(e));
}

void walkRoot(const kernel::Context& ctx, const std::string& root,
              std::unordered_set<std::string>& seen, std::vector<Entry>& out) {
  std::error_code ec;
  const fs::file_status st = fs::status(fs::path(root), ec);
  if (ec || !fs::exists(st)) return;
  std::vector<item> stack{
      item{root, utf8(fs::path(root).filename()), st.type() == fs::file_type::directory}};
  while (!stack.empty()) {
    item it = std::move(stack.back());
    stack.pop_back();
    if (ctx.Done()) return;
    if (!it.dir) {
      addShortcut(it, seen, out);
      continue;
    }
    auto children = readFolder(it.path);
    // Reversed onto the stack, so the lexically first comes off first.
    for (auto c = children.rbegin(); c != children.rend(); ++c) stack.push_back(std::move(*c));
  }
}

}  // namespace

std::vector<Entry> findShortcuts(const kernel::Context& ctx,
                                 const std::vector<std::string>& roots) {
  std::vector<Entry> out;
  std::unordered_set<std::string> seen;  // shared by the roots: the machine-wide one wins
  for (const auto& root : roots) walkRoot(ctx, root, seen, out);
  return out;
}

Status FSCatalog::Warm(const kernel::Context& ctx) {
  std::optional<std::string> programData, home;
  if (runner_) {
    programData = runner_->Env("ProgramData");
    home = runner_->Env(HomeVariable());
  }
  entries_.Set(findShortcuts(ctx, StartMenuRoots(programData, home)));
  return Ok();
}

Entries FSCatalog::Installed() {
  return entries_.Get();
}

Entries FSCatalog::Running() {
  return std::make_shared<const std::vector<Entry>>();
}

Status FSCatalog::Launch(const std::string& path) {
  return StartShortcut(runner_.get(), path);
}

Status FSCatalog::Activate(const std::string& path) {
  return Launch(path);
}

}  // namespace qev::desktop
