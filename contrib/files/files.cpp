#include "contrib/files/files.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

#include "contrib/common/text.h"
#include "kernel/score.h"
#include "kernel/text.h"

namespace qev::contrib::files {

namespace {

struct shortcut {
  std::vector<std::string_view> aliases;
  std::string_view folder;
};

// Table order decides between folders a short query begins: "de" is Downloads, through
// "descargas", before Desktop.
const std::array<shortcut, 3> shortcuts{{
    {{"documents", "documentos"}, "Documents"},
    {{"downloads", "descargas"}, "Downloads"},
    {{"desktop", "escritorio"}, "Desktop"},
}};

const std::array<std::pair<std::string_view, std::string_view>, 6> translations{{
    {"documents", "documentos"},
    {"documentos", "documents"},
    {"downloads", "descargas"},
    {"descargas", "downloads"},
    {"desktop", "escritorio"},
    {"escritorio", "desktop"},
}};

constexpr std::array<std::string_view, 13> excluded{
    "/Library/Mobile Documents/",
    "/.Trash/",
    "/Library/Application Support/",
    "/Library/Application Scripts/",
    "/Library/Caches/",
    "/Library/Containers/",
    "/Library/Group Containers/",
    "/Library/CloudStorage/",
    "/Library/HTTPStorages/",
    "/Library/Logs/",
    "/Library/Android/sdk/",
    "/Library/Developer/Xcode/DerivedData/",
    "/node_modules/",
};

bool isAlias(std::string_view folded) {
  for (const auto& row : shortcuts) {
    for (auto alias : row.aliases) {
      if (fold(alias) == folded) return true;
    }
  }
  return false;
}

}  // namespace

std::string fold(std::string_view text) {
  return kernel::Lower(kernel::TrimSpace(text));
}

std::vector<std::string> queryVariants(std::string_view text) {
  std::string f = fold(text);
  if (f.empty()) return {};
  std::vector<std::string> out{f};
  for (const auto& [word, other] : translations) {
    if (word != f) continue;
    std::string t = fold(other);
    if (!t.empty() && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  }
  return out;
}

std::string matchShortcut(std::string_view text, const std::string& home) {
  if (home.empty()) return {};
  const auto variants = queryVariants(text);
  for (const auto& row : shortcuts) {
    for (auto alias : row.aliases) {
      const std::string a = fold(alias);
      for (const auto& v : variants) {
        if (a.starts_with(v)) return (std::filesystem::path(home) / row.folder).string();
      }
    }
  }
  return {};
}

bool isFoundPath(const std::string& path) {
  struct stat st {};
  return path.starts_with('/') && ::lstat(path.c_str(), &st) == 0;
}

std::string normalPath(std::string_view path) {
  if (!path.starts_with('/')) return std::string(path);
  std::string p = std::filesystem::path(path).lexically_normal().string();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

bool shouldKeep(std::string_view path) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  for (auto fragment : excluded) {
    if (p.find(fragment) != std::string::npos) return false;
  }
  const std::string last = common::BaseName(p);
  return !last.starts_with('.') && !last.starts_with("com.apple.");
}

ports::Time recency(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return unreadableTime;
  auto since =
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  return ports::Time(std::chrono::duration_cast<ports::Time::duration>(since));
}

double hitScore(std::string_view query, std::string_view name, std::string_view path,
                bool isShortcut) {
  auto variants = queryVariants(query);
  if (variants.empty()) variants.emplace_back(query);
  double s = 0;
  for (const auto& v : variants) s = std::max(s, kernel::Score(v, name, path));
  if (!isShortcut) return s;
  s += 90;
  const std::string folded = fold(name);
  for (const auto& v : variants) {
    if (v == folded) return s + 40;
    if (isAlias(v)) {
      s += 40;
      break;
    }
  }
  return s;
}

std::string dirName(std::string_view path) {
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string dir = std::filesystem::path(path.substr(0, slash + 1)).lexically_normal().string();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir.empty() ? "." : dir;
}

std::string abbreviatedParent(const std::string& path, const std::string& home) {
  std::string folder = dirName(path);
  if (folder.empty() || folder == "." || folder == "/" || home.empty()) return folder;
  if (folder == home) return "~";
  if (folder.size() > home.size() && folder.starts_with(home) && folder[home.size()] == '/') {
    std::string label = "~";  // built by append: GCC 12 warns falsely on "~" + string
    label.append(folder, home.size());
    return label;
  }
  return folder;
}

}  // namespace qev::contrib::files
