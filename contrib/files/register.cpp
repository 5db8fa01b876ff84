#include "contrib/files/register.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "contrib/common/text.h"
#include "contrib/files/files.h"
#include "kernel/text.h"

namespace qev::contrib::files {

namespace {

std::string userHome() {
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !pw.pw_dir) {
    return {};
  }
  return pw.pw_dir;
}

struct ranked {
  std::string path;
  ports::Time when;
};

}  // namespace

void Register(kernel::Launcher& launcher, std::shared_ptr<ports::Desktop> desktop,
              std::shared_ptr<ports::Runner> runner) {
  launcher.AddProvider(std::make_shared<provider>(desktop, std::move(runner)));
  launcher.AddCommand(openFile(std::move(desktop)));
}

std::string provider::homeDir() const {
  if (run) {
    if (auto home = run->Env("HOME"); home && !home->empty()) return *home;
  }
  return userHome();
}

std::vector<kernel::Result> provider::Search(const kernel::Context& ctx, const kernel::Query& q) {
  if (q.Mode) return {};
  const std::string query = q.Trimmed();
  if (kernel::RuneCount(query) < 2) return {};

  const std::string home = homeDir();
  std::set<std::string> seen;
  std::vector<std::string> paths;
  const std::string shortcut = matchShortcut(query, home);
  if (!shortcut.empty()) {
    seen.insert(shortcut);
    paths.push_back(shortcut);
  }

  auto names = findNames(ctx, queryVariants(query), nameLimit);
  if (ctx.Done()) return {};

  std::vector<ranked> candidates;
  for (auto& name : names) {
    if (!isFoundPath(name) || !shouldKeep(name) || seen.contains(name)) continue;
    ports::Time when = recency(name);
    candidates.push_back({std::move(name), when});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const ranked& a, const ranked& b) { return a.when > b.when; });
  const std::size_t room = std::max<std::ptrdiff_t>(0, rowLimit - std::ptrdiff_t(paths.size()));
  if (candidates.size() > room) candidates.resize(room);
  for (auto& c : candidates) {
    if (c.path.empty() || !seen.insert(c.path).second) continue;
    paths.push_back(std::move(c.path));
  }

  std::vector<kernel::Result> out;
  out.reserve(paths.size());
  for (const auto& p : paths) out.push_back(fileResult(p, query, home, p == shortcut));
  return out;
}

std::vector<std::string> provider::findNames(const kernel::Context& ctx,
                                             const std::vector<std::string>& variants,
                                             int limit) const {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& v : variants) {
    if (ctx.Done() || out.size() >= static_cast<std::size_t>(limit)) break;
    for (auto& name : find(ctx, v, limit - static_cast<int>(out.size()))) {
      if (!seen.insert(name).second) continue;
      out.push_back(std::move(name));
      if (out.size() >= static_cast<std::size_t>(limit)) break;
    }
  }
  return out;
}

std::vector<std::string> provider::find(const kernel::Context& ctx, const std::string& name,
                                        int max) const {
  if (max <= 0 || ctx.Done() || !desktop) return {};
  const std::string home = homeDir();
  if (home.empty()) return {};
  auto found = desktop->FindFiles(ctx, name, home, max);
  if (!found) return {};
  if (found->size() > static_cast<std::size_t>(max)) found->resize(max);
  // Folders come with a trailing slash from some tools; one spelling per path keeps one row.
  for (auto& path : *found) path = normalPath(path);
  return std::move(*found);
}

kernel::Result fileResult(const std::string& path, const std::string& query,
                          const std::string& home, bool isShortcut) {
  const std::string id = "qev.files." + path;
  std::string title = common::BaseName(path);
  double relevance = hitScore(query, title, path, isShortcut);
  return kernel::Result{
      .ID = id,
      .Title = std::move(title),
      .Subtitle = abbreviatedParent(path, home),
      .Icon = {.Kind = kernel::IconFile, .Ref = path},
      .Default = {.ID = "qev.files.open", .Arg = kernel::StringArg(path)},
      .PrimaryActionTitle = "Open",
      .StableIdentity = id,
      .Relevance = relevance,
  };
}

std::shared_ptr<kernel::Command> openFile(std::shared_ptr<ports::Desktop> desktop) {
  auto open = [desktop = std::move(desktop)](kernel::Exec& e) -> Status {
    const std::string& path = e.Arg.String();
    if (!desktop || path.empty()) return Ok();
    // Only an absolute path is opened as the file it names; anything else could be a link.
    if (!path.starts_with('/')) return Fail("open: not a file path");
    if (auto st = desktop->OpenPath(path); !st) return st;
    e.Hide();
    return Ok();
  };
  return kernel::NewCommand({.ID = "qev.files.open", .Title = "Open File", .UserActionable = true},
                            std::move(open));
}

}  // namespace qev::contrib::files
