// The applications provider's search over 5,000 installed entries shaped like the Linux
// catalog's (desktop-file ids as bundle identifiers, paths under the data folders), for the
// prefixes a user types: the cost each keystroke pays before the launcher ranks the rows.
// Compare with keystroke_bench's BM_AppsStandIn, which scores the names alone.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "bench/latency.h"
#include "bench/names.h"
#include "contrib/apps/apps.h"

namespace {

using namespace qev;
using contrib::apps::Entry;
using Clock = std::chrono::steady_clock;

std::string slug(const std::string& name) {
  std::string s;
  for (unsigned char c : name) {
    if (std::isalnum(c)) s += static_cast<char>(std::tolower(c));
  }
  return s.empty() ? "app" : s;
}

class benchCatalog final : public contrib::apps::Catalog {
 public:
  explicit benchCatalog(std::size_t n) {
    auto names = bench::AppNames();
    std::vector<Entry> list;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string& name = names[i % names.size()];
      const std::string id = "org.example." + slug(name) + std::to_string(i) + ".desktop";
      const std::string path =
          (i % 3 == 0 ? "/home/ana/.local/share/applications/" : "/usr/share/applications/") + id;
      list.push_back(Entry{.ID = "app:" + path,
                           .Name = name,
                           .Path = path,
                           .BundleID = id,
                           .Icon = {.Kind = kernel::IconBundle, .Ref = id}});
    }
    installed_ = std::make_shared<const std::vector<Entry>>(std::move(list));
  }
  Status Activate(const std::string&) override { return Ok(); }
  contrib::apps::Entries Installed() override { return installed_; }
  Status Launch(const std::string&) override { return Ok(); }
  contrib::apps::Entries Running() override { return nullptr; }
  Status Warm(const kernel::Context&) override { return Ok(); }

 private:
  contrib::apps::Entries installed_;
};

void BM_AppsSearch(benchmark::State& state) {
  static contrib::apps::provider p(std::make_shared<benchCatalog>(5000));
  std::vector<double> us;
  std::size_t k = 0, rows = 0;
  for (auto _ : state) {
    kernel::Query q{.Raw = bench::TypedPrefixes()[k++ % bench::TypedPrefixes().size()]};
    auto start = Clock::now();
    auto answer = p.Search(kernel::Context(), q);
    std::chrono::duration<double> took = Clock::now() - start;
    rows += answer.size();
    benchmark::DoNotOptimize(answer);
    state.SetIterationTime(took.count());
    us.push_back(took.count() * 1e6);
  }
  bench::ReportLatency(state, std::move(us));
  state.counters["rows"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AppsSearch)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
