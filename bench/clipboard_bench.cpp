// Clipboard history at its bound of 1,000 entries: the cost of one capture into a full store
// (a new content, so the oldest is trimmed; or a repeat, which moves an old entry first), and
// of one search of the clipboard mode, both the provider's own answer and that answer ranked as
// the launcher ranks it. Each figure is the median of many single operations.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "bench/latency.h"
#include "bench/names.h"
#include "contrib/clipboard/clipboard.h"
#include "kernel/score.h"

namespace {

using namespace qev;
using namespace qev::contrib::clipboard;
using Clock = std::chrono::steady_clock;

// What passes through a clipboard: names, sentences, links, paths, and now and then a block of
// several lines; a few images and files among them. Deterministic, so runs compare.
std::vector<ports::Paste> contents(std::size_t n) {
  static const auto names = bench::AppNames();
  std::mt19937 rng(7);
  auto name = [&] { return names[rng() % names.size()]; };
  std::vector<ports::Paste> out;
  out.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    std::string id = std::to_string(k);
    switch (rng() % 10) {
      case 0:
        out.push_back({.PNG = ports::Bytes(20000 + rng() % 20000, static_cast<std::uint8_t>(k))});
        break;
      case 1:
        out.push_back({.Paths = {"/home/user/Documents/" + name() + " " + id + ".pdf"}});
        break;
      case 2:
        out.push_back({.Text = "https://example.com/search?q=" + name() + "&page=" + id});
        break;
      case 3: {
        std::string block;
        for (int line = 0; line < 20; ++line) block += "  " + name() + " = " + name() + ";\n";
        out.push_back({.Text = block + id});
        break;
      }
      default:
        out.push_back({.Text = name() + " and " + name() + " " + id});
    }
  }
  return out;
}

struct fullStore {
  std::shared_ptr<Store> store = std::make_shared<Store>();
  fullStore() {
    for (const auto& p : contents(Store::maxEntries)) store->Capture(p);
  }
};

void BM_CaptureNewIntoFullStore(benchmark::State& state) {
  fullStore f;
  auto fresh = contents(Store::maxEntries * 2);
  std::vector<double> us;
  std::size_t k = Store::maxEntries;
  for (auto _ : state) {
    // Each a content the store does not hold, so every capture trims.
    ports::Paste p = fresh[k % fresh.size()];
    p.Text += " #" + std::to_string(k++);
    if (!p.PNG.empty()) p.PNG.push_back(static_cast<std::uint8_t>(k));
    auto start = Clock::now();
    f.store->Capture(p);
    std::chrono::duration<double> took = Clock::now() - start;
    state.SetIterationTime(took.count());
    us.push_back(took.count() * 1e6);
  }
  bench::ReportLatency(state, std::move(us));
  state.counters["entries"] = static_cast<double>(f.store->Len());
}
BENCHMARK(BM_CaptureNewIntoFullStore)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_CaptureRepeatInFullStore(benchmark::State& state) {
  fullStore f;
  std::vector<double> us;
  for (auto _ : state) {
    // The oldest entry, found at the far end of the list.
    auto last = f.store->List().back();
    ports::Paste p;
    if (last.Kind == kindImage) {
      p.PNG.assign(last.PNGBytes().begin(), last.PNGBytes().end());
    } else if (last.Kind == kindFile) {
      p.Paths = {last.Text};
    } else {
      p.Text = last.Text;
    }
    auto start = Clock::now();
    f.store->Capture(p);
    std::chrono::duration<double> took = Clock::now() - start;
    state.SetIterationTime(took.count());
    us.push_back(took.count() * 1e6);
  }
  bench::ReportLatency(state, std::move(us));
}
BENCHMARK(BM_CaptureRepeatInFullStore)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Filters typed in the mode: none (one page of 40), letters that match many entries, and a
// word that matches none.
const std::vector<std::string>& filters(int which) {
  static const std::vector<std::string> none = {""};
  static const std::vector<std::string> broad = {"a", "e", "co", "pdf"};
  static const std::vector<std::string> narrow = {"zzzq", "qqxj"};
  return which == 0 ? none : which == 1 ? broad : narrow;
}

void modeSearch(benchmark::State& state, bool ranked) {
  static fullStore f;
  provider p(f.store);
  const auto& fs = filters(static_cast<int>(state.range(0)));
  std::vector<double> us;
  std::size_t k = 0, rows = 0;
  for (auto _ : state) {
    kernel::Query q{.Raw = fs[k++ % fs.size()], .Mode = p.mode};
    auto start = Clock::now();
    auto answer = p.Search(kernel::Context(), q);
    std::size_t shown = answer.size();
    if (ranked) {
      // What the launcher's collector does with one provider's answer.
      std::vector<kernel::scored> candidates;
      candidates.reserve(answer.size());
      int index = 0;
      for (const auto& r : answer) {
        double rel = kernel::relevanceOf(q.Raw, q.Mode, r);
        if (!kernel::shouldPrune(q.Raw, q.Mode, rel, r)) {
          candidates.push_back(kernel::scored{
              .row = kernel::project(r), .relevance = rel, .priority = 35, .index = index});
        }
        ++index;
      }
      auto merged = kernel::mergeBag(candidates, "");
      shown = merged.first.size();
      benchmark::DoNotOptimize(merged);
    }
    std::chrono::duration<double> took = Clock::now() - start;
    benchmark::DoNotOptimize(answer);
    rows += shown;
    state.SetIterationTime(took.count());
    us.push_back(took.count() * 1e6);
  }
  bench::ReportLatency(state, std::move(us));
  state.counters["rows"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
}

// Argument: 0 no filter, 1 broad filters, 2 filters that match nothing.
void BM_ModeSearch(benchmark::State& state) {
  modeSearch(state, false);
}
BENCHMARK(BM_ModeSearch)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ModeSearchRanked(benchmark::State& state) {
  modeSearch(state, true);
}
BENCHMARK(BM_ModeSearchRanked)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
