// The desktop-data sources once their caches are filled: the agenda of the week and a search of
// the address book. The agenda needs a data server on the session bus with events in the week
// ahead (qev_eds_fixture many 500 fills one); without it that benchmark is skipped.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "apps/desktop/linux/pim/eds.h"
#include "apps/desktop/linux/pim/eds_match.h"

namespace {

using namespace qev;

void BM_AgendaCached(benchmark::State& state) {
  desktop::DesktopPim pim = desktop::NewDesktopPim(nullptr, nullptr);
  kernel::Context ctx;
  // Waiting for the cache to fill is set-up, not measured.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  size_t n = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pim.Calendar->Authorized()) n = pim.Calendar->EventsForward(ctx, 7).size();
    if (n >= static_cast<size_t>(state.range(0))) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (n < static_cast<size_t>(state.range(0))) {
    state.SkipWithError("no data server with enough events in the week ahead");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(pim.Calendar->EventsForward(ctx, 7));
  state.counters["events"] = static_cast<double>(n);
}
BENCHMARK(BM_AgendaCached)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_FindPeople(benchmark::State& state) {
  const std::vector<std::string> first = {"Ann", "Bob", "Carol", "Dmitri", "Eve", "Farid", "Gita"};
  const std::vector<std::string> last = {"Example", "Sample", "Test", "Annan", "Lee", "Okafor"};
  std::vector<desktop::PersonEntry> book;
  for (int i = 0; i < state.range(0); i++) {
    // Built piece by piece: GCC 12 warns wrongly on a chain of + here.
    std::string name = first[i % first.size()];
    name += ' ';
    name += last[(i / 7) % last.size()];
    name += std::to_string(i);
    std::string mail = "p";
    mail += std::to_string(i);
    mail += "@example.com";
    std::string phone = "+1 555 ";
    phone += std::to_string(1000 + i);
    book.push_back(desktop::NewPersonEntry({.ID = std::to_string(i), .Name = name, .Email = mail},
                                           {mail}, {phone}));
  }
  kernel::Context ctx;
  for (auto _ : state) {
    benchmark::DoNotOptimize(desktop::FindPeople(book, "ann", 8, ctx));
    benchmark::DoNotOptimize(desktop::FindPeople(book, "5551", 8, ctx));
  }
}
BENCHMARK(BM_FindPeople)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
