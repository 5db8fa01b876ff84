// Score throughput over realistic application names: the applications provider scores every
// installed application on each keystroke, so this is the cost a keystroke pays per name.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/names.h"
#include "kernel/score.h"

namespace {

const std::vector<std::string>& names() {
  static const std::vector<std::string> all = qev::bench::AppNames();
  return all;
}

// A few queries per length, so one lucky or unlucky first letter does not decide the figure.
const std::vector<std::string>& queries(int letters) {
  static const std::vector<std::string> one = {"c", "g", "p", "s", "x"};
  static const std::vector<std::string> three = {"cal", "lib", "pyt", "gno", "dev"};
  static const std::vector<std::string> six = {"python", "graphi", "librar", "termin", "zzzzzz"};
  return letters == 1 ? one : letters == 3 ? three : six;
}

void report(benchmark::State& state, std::size_t perIteration, std::size_t matched) {
  const auto items = static_cast<double>(perIteration);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * perIteration));
  // Seconds per scored name, printed with an SI prefix ("48n" is 48 ns).
  state.counters["per_name"] = benchmark::Counter(
      items, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["matched"] = static_cast<double>(matched);
}

// Title only, as for an application's name.
void BM_Score(benchmark::State& state) {
  const auto& qs = queries(static_cast<int>(state.range(0)));
  const auto& ns = names();
  std::size_t matched = 0;
  for (auto _ : state) {
    matched = 0;
    for (const auto& q : qs) {
      for (const auto& n : ns) {
        double s = qev::kernel::Score(q, n, "");
        benchmark::DoNotOptimize(s);
        matched += s > 0;
      }
    }
  }
  report(state, qs.size() * ns.size(), matched);
}
BENCHMARK(BM_Score)->Arg(1)->Arg(3)->Arg(6);

// Title and a subtitle, so names that miss on the title are also scored as secondary text.
void BM_ScoreWithSubtitle(benchmark::State& state) {
  const auto& qs = queries(static_cast<int>(state.range(0)));
  const auto& ns = names();
  std::size_t matched = 0;
  for (auto _ : state) {
    matched = 0;
    for (const auto& q : qs) {
      for (std::size_t i = 0; i < ns.size(); ++i) {
        double s = qev::kernel::Score(q, ns[i], ns[(i + 1) % ns.size()]);
        benchmark::DoNotOptimize(s);
        matched += s > 0;
      }
    }
  }
  report(state, qs.size() * ns.size(), matched);
}
BENCHMARK(BM_ScoreWithSubtitle)->Arg(1)->Arg(3)->Arg(6);

}  // namespace

BENCHMARK_MAIN();
