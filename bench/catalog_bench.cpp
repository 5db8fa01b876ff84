// The Linux catalog's warm-up at start: 2,000 generated desktop files in a temporary data
// folder (a few in sub-folders, a few hidden, shadowed or missing their program), read whole.
// The files are in the page cache after the first run, as they are for a program started on a
// running desktop; the figure is the median of single warm-ups, in milliseconds.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/desktop/linux/apps/xdg_catalog.h"
#include "bench/latency.h"
#include "bench/names.h"

namespace {

using namespace qev;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int fileCount = 2000;

// Shaped like the desktop files distributions ship: translated names and comments, keywords,
// categories, MIME types and an action group.
std::string desktopFile(int i, const std::string& name) {
  static const char* programs[] = {"true", "sh", "env", "cat", "ls", "sleep"};
  static const char* languages[] = {"de",    "es", "fr", "it", "ja", "nl",    "pl",
                                    "pt_BR", "ru", "sv", "tr", "uk", "zh_CN", "zh_TW"};
  std::string s = "[Desktop Entry]\nVersion=1.0\nType=Application\n";
  s += "Name=" + name + "\n";
  for (const char* l : languages) s += std::string("Name[") + l + "]=" + name + " " + l + "\n";
  s += "GenericName=Tool number " + std::to_string(i) + "\n";
  s += "Comment=Does the things that " + name + " does\n";
  for (const char* l : languages) {
    s += std::string("Comment[") + l + "]=Comment " + l + " " + std::to_string(i) + "\n";
  }
  s += std::string("Exec=") + programs[i % 6] + " --profile=default %U\n";
  if (i % 50 == 7) s += "TryExec=qev-bench-missing-program\n";
  if (i % 40 == 3) s += "NoDisplay=true\n";
  if (i % 60 == 5) s += "OnlyShowIn=KDE;\n";
  s += "Icon=org.example.app" + std::to_string(i) + "\nTerminal=false\n";
  s += "Categories=Utility;Development;\nKeywords=tool;example;number" + std::to_string(i) + ";\n";
  s += "MimeType=text/plain;application/x-example;\nStartupNotify=true\n";
  s += "\n[Desktop Action new-window]\nName=New Window\nExec=true --new-window\n";
  return s;
}

struct dataFolders {
  dataFolders() {
    std::string tmpl = (fs::temp_directory_path() / "qev-catalog-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    root = tmpl;
    const auto names = bench::AppNames();
    const fs::path apps = fs::path(root) / "home/applications";
    fs::create_directories(apps / "vendor");
    fs::create_directories(fs::path(root) / "system/applications");
    for (int i = 0; i < fileCount; ++i) {
      // One in ten in a vendor sub-folder; one in a hundred repeated system-wide, shadowed.
      const fs::path folder = i % 10 == 0 ? apps / "vendor" : apps;
      const std::string file = "org.example.app" + std::to_string(i) + ".desktop";
      const std::string text = desktopFile(i, names[static_cast<std::size_t>(i) % names.size()]);
      std::ofstream(folder / file) << text;
      if (i % 100 == 1) std::ofstream(fs::path(root) / "system/applications" / file) << text;
    }
  }
  ~dataFolders() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  desktop::EnvLookup env() const {
    return [r = root](const std::string& name) -> std::optional<std::string> {
      if (name == "XDG_DATA_HOME") return r + "/home";
      if (name == "XDG_DATA_DIRS") return r + "/system";
      return std::nullopt;
    };
  }
  std::string root;
};

void BM_XDGCatalogWarm(benchmark::State& state) {
  static dataFolders data;
  std::vector<double> ms;
  std::size_t listed = 0;
  for (auto _ : state) {
    desktop::XDGCatalog cat(data.env());
    auto start = Clock::now();
    if (!cat.Warm(kernel::Context())) std::abort();
    std::chrono::duration<double> took = Clock::now() - start;
    listed = cat.Installed()->size();
    state.SetIterationTime(took.count());
    ms.push_back(took.count() * 1e3);
  }
  bench::ReportLatency(state, std::move(ms), "ms");
  state.counters["files"] = fileCount;
  state.counters["listed"] = static_cast<double>(listed);
}
BENCHMARK(BM_XDGCatalogWarm)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
