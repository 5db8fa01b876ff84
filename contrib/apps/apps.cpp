#include "contrib/apps/apps.h"

#include <cstdlib>
#include <unordered_set>

#include "kernel/score.h"
#include "kernel/text.h"

namespace qev::contrib::apps {

namespace {

// Starts or switches to the application at the argument's path; the panel hides only when that
// worked.
kernel::CommandFunc openWith(std::shared_ptr<Catalog> catalog,
                             Status (Catalog::*open)(const std::string&)) {
  return [catalog = std::move(catalog), open](kernel::Exec& e) -> Status {
    if (!catalog) return Ok();
    if (auto st = (catalog.get()->*open)(e.Arg.String()); !st) return st;
    e.Hide();
    return Ok();
  };
}

}  // namespace

void Register(kernel::Launcher& launcher, std::shared_ptr<Catalog> catalog) {
  if (catalog) {
    launcher.MustWarm([catalog](const kernel::Context& ctx) { return catalog->Warm(ctx); });
  }
  launcher.AddProvider(std::make_shared<provider>(catalog));
  launcher.AddCommand(
      kernel::NewCommand({.ID = "qev.apps.launch", .Title = "Launch App", .UserActionable = true},
                         openWith(catalog, &Catalog::Launch)));
  launcher.AddCommand(kernel::NewCommand(
      {.ID = "qev.apps.activateRunning", .Title = "Switch to App", .UserActionable = true},
      openWith(catalog, &Catalog::Activate)));
}

namespace {

// The text score raised by the boost, or none when the entry does not match.
std::optional<double> relevanceFor(std::string_view query, bool running, const Entry& e) {
  const double score = kernel::Score(query, e.Name, e.BundleID);
  if (score <= 0) return std::nullopt;
  double boost = 0;
  if (score >= 1000) {
    boost = running ? 220 : 120;
  } else if (score >= 900) {
    boost = running ? 170 : 80;
  } else {
    boost = running ? 40 : 0;
  }
  return score + boost;
}

kernel::Result rowFor(double relevance, bool running, const Entry& e) {
  return kernel::Result{
      .ID = e.ID,
      .Title = e.Name,
      .Subtitle = running                 ? std::string("Running")
                  : e.Description.empty() ? locationLabel(e.Path)
                                          : e.Description,
      .Icon = e.Icon,
      .Default = {.ID = running ? "qev.apps.activateRunning" : "qev.apps.launch",
                  .Arg = kernel::StringArg(e.Path)},
      .PrimaryActionTitle = running ? "Switch" : "Open",
      .StableIdentity = e.ID,
      .Relevance = relevance,
  };
}

}  // namespace

std::optional<kernel::Result> resultFor(std::string_view query, bool running, const Entry& e) {
  auto relevance = relevanceFor(query, running, e);
  if (!relevance) return std::nullopt;
  return rowFor(*relevance, running, e);
}

std::vector<kernel::Result> provider::Search(const kernel::Context& ctx, const kernel::Query& q) {
  if (!catalog || q.Mode) return {};
  const std::string query = q.Trimmed();
  if (query.empty()) return {};

  std::vector<kernel::Result> out;
  std::unordered_set<std::string> seen;
  auto visit = [&](const Entries& list, bool running) {
    if (!list) return;
    for (const Entry& e : *list) {
      if (ctx.Done()) return;  // the answer of a cancelled search is dropped anyway
      // Scoring first is the same as checking the key first, since an entry that does not match
      // reserves nothing; it spares the key for the many entries that miss.
      auto relevance = relevanceFor(query, running, e);
      if (!relevance) continue;
      std::string key = e.BundleID.empty() ? kernel::Lower(e.Name) : e.BundleID;
      if (!seen.insert(std::move(key)).second) continue;
      out.push_back(rowFor(*relevance, running, e));
    }
  };
  visit(catalog->Running(), true);
  visit(catalog->Installed(), false);
  return out;
}

// ---- paths ----

namespace {

bool windowsRules(char separator) {
  return separator == '\\';
}

// Length of a leading "C:" or "\\host\share" under the Windows rules; 0 otherwise.
std::size_t volumeLen(std::string_view p, char separator) {
  if (!windowsRules(separator)) return 0;
  auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (p.size() >= 2 && p[1] == ':' && isLetter(p[0])) return 2;
  const std::size_t l = p.size();
  if (l >= 5 && p[0] == '\\' && p[1] == '\\' && p[2] != '\\' && p[2] != '.') {
    for (std::size_t n = 3; n + 1 < l; ++n) {
      if (p[n] != '\\') continue;
      ++n;
      if (p[n] == '\\' || p[n] == '.') return 0;
      while (n < l && p[n] != '\\') ++n;
      return n;
    }
  }
  return 0;
}

// Cleans a path that has no volume part: no doubled separators, "." and ".." resolved.
std::string cleanRest(std::string_view rest, char separator) {
  const bool rooted = !rest.empty() && rest.front() == separator;
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i <= rest.size()) {
    std::size_t j = rest.find(separator, i);
    if (j == std::string_view::npos) j = rest.size();
    std::string_view part = rest.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? std::string(1, separator) : std::string();
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out += separator;
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string normalised(std::string_view path, char separator) {
  std::string p(path);
  if (windowsRules(separator)) {
    for (char& c : p) {
      if (c == '/') c = '\\';
    }
  }
  return p;
}

}  // namespace

std::string cleanPath(std::string_view path, char separator) {
  const std::string p = normalised(path, separator);
  const std::size_t vol = volumeLen(p, separator);
  if (vol == p.size()) {
    // A bare UNC volume stays as it is; a bare drive means its current folder.
    if (vol > 2) return p;
    return p + ".";
  }
  return p.substr(0, vol) + cleanRest(std::string_view(p).substr(vol), separator);
}

std::string parentDir(std::string_view path, char separator) {
  const std::string p = normalised(path, separator);
  const std::size_t vol = volumeLen(p, separator);
  std::size_t end = p.size();
  while (end > vol && p[end - 1] != separator) --end;
  std::string dir = cleanRest(std::string_view(p).substr(vol, end - vol), separator);
  if (dir == "." && vol > 2) return p.substr(0, vol);
  return p.substr(0, vol) + dir;
}

std::string locationLabel(std::string_view path, char separator, std::string_view home) {
  const std::string clean = cleanPath(path, separator);
  if (clean == ".") return "";
  if (clean.find("/Setapp/") != std::string::npos) return "Setapp";
  if (clean.starts_with("/Applications/")) return "Applications";
  const std::string folder = parentDir(clean, separator);
  if (home.empty()) return folder;
  const std::string homeDir(home);
  const std::string apps = cleanPath(homeDir + separator + "Applications", separator) + separator;
  if (clean.starts_with(apps)) return "~/Applications";
  if (folder == home) return "~";
  if (folder.starts_with(homeDir + separator)) {
    std::string label = "~";
    label.append(folder, home.size());
    return label;
  }
  return folder;
}

std::string locationLabel(std::string_view path) {
  const char* home = std::getenv("HOME");
  return locationLabel(path, '/', home ? home : "");
}

}  // namespace qev::contrib::apps
