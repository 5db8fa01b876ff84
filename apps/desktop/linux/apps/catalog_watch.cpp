#include "apps/desktop/linux/apps/catalog_watch.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace qev::desktop {

namespace {

constexpr int maxDepth = 8;

void addTree(const std::filesystem::path& folder, int depth,
             std::set<std::pair<dev_t, ino_t>>& seen, std::vector<std::string>& out) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  // A linked folder met twice is watched once, so a link cannot lead round in a circle.
  if (!seen.insert({st.st_dev, st.st_ino}).second) return;
  out.push_back(folder.string());
  if (depth >= maxDepth) return;
  std::error_code ec;
  std::vector<std::filesystem::path> children;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    if (e.is_directory(ec)) children.push_back(e.path());
  }
  std::sort(children.begin(), children.end());
  for (const auto& c : children) addTree(c, depth + 1, seen, out);
}

}  // namespace

std::vector<std::string> WatchedFolders(const std::vector<std::string>& applicationFolders) {
  std::vector<std::string> out;
  std::set<std::pair<dev_t, ino_t>> seen;
  for (const auto& f : applicationFolders) {
    struct stat st {};
    if (::stat(f.c_str(), &st) != 0) {
      out.push_back(f);
      continue;
    }
    addTree(f, 0, seen, out);
  }
  return out;
}

CatalogWatch::CatalogWatch(std::shared_ptr<ports::FsWatcher> watcher,
                           std::shared_ptr<ports::Clock> clock, FoldersFunc folders,
                           RebuildFunc rebuild, ports::Duration quiet)
    : watcher_(std::move(watcher)),
      folders_(std::move(folders)),
      rebuild_(std::move(rebuild)),
      // Installing a package writes many files: rebuild once they have stopped coming.
      rebuilds_(watcher_ ? std::move(clock) : nullptr, quiet, [this](const kernel::Context& ctx) {
        rebuild_(ctx);
        if (!ctx.Done()) arm();
      }) {}

CatalogWatch::~CatalogWatch() {
  rebuilds_.Stop();
  if (unwatch_) unwatch_();
}

void CatalogWatch::Start() {
  if (!watcher_ || started_) return;
  started_ = true;
  arm();
}

void CatalogWatch::arm() {
  if (unwatch_) unwatch_();
  // The watcher may call back a moment after we are gone: the poker stays safe to call.
  unwatch_ = watcher_->Watch(
      folders_(), [poke = rebuilds_.Poker()](const std::vector<std::string>&) { poke(); });
}

}  // namespace qev::desktop
