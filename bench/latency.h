#pragma once

// Latency figures for benchmarks that time each iteration by hand: median, p90 and maximum, as
// counters beside Google Benchmark's mean, named with the unit the values are in.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace qev::bench {

inline void ReportLatency(benchmark::State& state, std::vector<double> values,
                          const std::string& unit = "us") {
  if (values.empty()) return;
  std::sort(values.begin(), values.end());
  auto at = [&](double f) {
    return values[static_cast<std::size_t>(f * static_cast<double>(values.size() - 1))];
  };
  state.counters["median_" + unit] = at(0.5);
  state.counters["p90_" + unit] = at(0.9);
  state.counters["max_" + unit] = values.back();
}

}  // namespace qev::bench
