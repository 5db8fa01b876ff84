// Keystroke latency through a real Launcher with the fourteen providers of the program, in
// their start-up order and with their identifiers and priorities: the time from Input to the
// first view that shows rows, and to the final view of that search. The applications stand-in
// scores 5,000 names; the calculator stand-in answers one row; the rest answer nothing, so the
// final view waits for the held-back groups while the first must not.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/latency.h"
#include "bench/names.h"
#include "kernel/launcher.h"
#include "kernel/score.h"
#include "ports/fake.h"

namespace {

using namespace qev;
using Clock = std::chrono::steady_clock;

class quietPanel final : public ports::Panel {
 public:
  ports::Caps Caps() override { return {}; }
  void Hide() override {}
  void SetAppearance(ports::Appearance) override {}
  void Show() override {}
  bool Visible() override { return false; }
};

// Notes, per generation, when the first view with rows and the final view arrived.
class timingSink final : public kernel::ViewSink {
 public:
  void Present(kernel::View v) override {
    auto now = Clock::now();
    std::lock_guard lock(mu_);
    latest_ = std::max(latest_, v.Generation);
    if (!v.Rows.empty()) firstRows_.try_emplace(v.Generation, now);
    if (!v.Searching) final_.try_emplace(v.Generation, now);
    cv_.notify_all();
  }

  std::uint64_t Latest() {
    std::lock_guard lock(mu_);
    return latest_;
  }
  // Waits for a view newer than gen and returns the newest generation seen.
  std::uint64_t WaitNewer(std::uint64_t gen) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return latest_ > gen; });
    return latest_;
  }
  Clock::time_point WaitFirstRows(std::uint64_t gen) { return wait(firstRows_, gen); }
  Clock::time_point WaitFinal(std::uint64_t gen) { return wait(final_, gen); }
  void Forget() {
    std::lock_guard lock(mu_);
    firstRows_.clear();
    final_.clear();
  }

 private:
  Clock::time_point wait(std::map<std::uint64_t, Clock::time_point>& seen, std::uint64_t gen) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return seen.contains(gen); });
    return seen[gen];
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::uint64_t latest_ = 0;
  std::map<std::uint64_t, Clock::time_point> firstRows_;
  std::map<std::uint64_t, Clock::time_point> final_;
};

using searchFn =
    std::function<std::vector<kernel::Result>(const kernel::Context&, const kernel::Query&)>;

class benchProvider final : public kernel::Provider {
 public:
  benchProvider(std::string id, int priority, searchFn fn = nullptr)
      : id_(std::move(id)), priority_(priority), fn_(std::move(fn)) {}
  std::string ID() const override { return id_; }
  int Priority() const override { return priority_; }
  std::vector<kernel::Result> Search(const kernel::Context& ctx, const kernel::Query& q) override {
    return fn_ ? fn_(ctx, q) : std::vector<kernel::Result>{};
  }

 private:
  std::string id_;
  int priority_;
  searchFn fn_;
};

std::vector<kernel::Result> searchApps(const std::vector<std::string>& apps,
                                       const kernel::Context& ctx, const kernel::Query& q) {
  std::vector<kernel::Result> out;
  for (std::size_t i = 0; i < apps.size(); ++i) {
    if (i % 512 == 0 && ctx.Done()) return {};
    double s = kernel::Score(q.Raw, apps[i], "");
    if (s <= 0) continue;
    std::string id = "app." + std::to_string(i);
    out.push_back(kernel::Result{
        .ID = id,
        .Title = apps[i],
        .Subtitle = "Application",
        .Icon = {.Kind = kernel::IconBundle, .Ref = id},
        .Default = {.ID = "qev.apps.launch", .Arg = kernel::StringArg(id)},
        .PrimaryActionTitle = "Open",
        .StableIdentity = id,
        .Relevance = s,
    });
  }
  return out;
}

std::vector<kernel::Result> searchCalculator(const kernel::Query& q) {
  std::string expr = q.Trimmed();
  return {kernel::Result{
      .ID = "calc:" + expr,
      .Title = "42",
      .Subtitle = expr,
      .Icon = {.Kind = kernel::IconSymbol, .Ref = "equal"},
      .Default = {.ID = "qev.calculator.copy", .Arg = kernel::StringArg("42")},
      .PrimaryActionTitle = "Copy",
      .RendererHint = "calculator",
      .ConfirmationToast = "Copied",
  }};
}

struct rig {
  std::shared_ptr<timingSink> sink = std::make_shared<timingSink>();
  std::unique_ptr<kernel::Launcher> launcher;

  // With everyOne false only the applications and calculator stand-ins are registered: the
  // difference to the full set is what the idle providers' tasks cost.
  explicit rig(bool everyOne) {
    launcher = kernel::Launcher::New(ports::Fake(), std::make_shared<quietPanel>(), sink);
    auto all = bench::AppNames();
    auto apps = std::make_shared<std::vector<std::string>>(
        all.begin(),
        all.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(5000, all.size())));
    auto add = [&](std::string id, int priority, searchFn fn = nullptr) {
      launcher->AddProvider(
          std::make_shared<benchProvider>(std::move(id), priority, std::move(fn)));
    };
    // The program's start-up order.
    add("qev.calculator", 100,
        [](const kernel::Context&, const kernel::Query& q) { return searchCalculator(q); });
    add("qev.apps.search", 50, [apps](const kernel::Context& ctx, const kernel::Query& q) {
      return searchApps(*apps, ctx, q);
    });
    if (everyOne) addIdle(add);
    if (!launcher->Start(kernel::Context())) std::abort();
  }

  template <class Add>
  static void addIdle(Add& add) {
    add("qev.files", 30);
    add("qev.clipboard", 35);
    add("qev.settings", 40);
    add("qev.calendar", 38);
    add("qev.contacts", 37);
    add("qev.reminders", 37);
    add("qev.snippets", 34);
    add("qev.quicklinks", 36);
    add("qev.windows", 33);
    add("qev.processes", 34);
    add("qev.system", 35);
    add("qev.network", 33);
  }

  // Clears the panel (cancelling whatever runs) and returns the generation of the cleared view;
  // the next Input starts the search one above it.
  std::uint64_t reset() {
    auto before = sink->Latest();
    launcher->Hide();
    auto gen = sink->WaitNewer(before);
    sink->Forget();
    return gen;
  }
};

enum class until { firstRows, final };

rig& everyProvider() {
  static rig r(true);  // one launcher for every run: its start-up is not what is measured
  return r;
}

void keystroke(benchmark::State& state, until u, rig& r) {
  std::vector<double> us;
  std::size_t k = 0;
  for (auto _ : state) {
    const std::string& q = bench::TypedPrefixes()[k++ % bench::TypedPrefixes().size()];
    auto gen = r.reset() + 1;
    auto start = Clock::now();
    r.launcher->Input(q);
    auto end = u == until::firstRows ? r.sink->WaitFirstRows(gen) : r.sink->WaitFinal(gen);
    std::chrono::duration<double> took = end - start;
    state.SetIterationTime(took.count());
    us.push_back(took.count() * 1e6);
  }
  if (u == until::firstRows) {
    // Keystrokes whose first rows waited as long as the held-back provider groups: none should.
    state.counters["held_back"] = static_cast<double>(
        std::count_if(us.begin(), us.end(), [](double t) { return t >= 100'000; }));
  }
  bench::ReportLatency(state, std::move(us));
}

// Every typed prefix gets rows (the calculator stand-in always answers), so this never waits
// for a search without rows.
void BM_KeystrokeFirstRows(benchmark::State& state) {
  keystroke(state, until::firstRows, everyProvider());
}
BENCHMARK(BM_KeystrokeFirstRows)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_KeystrokeFinal(benchmark::State& state) {
  keystroke(state, until::final, everyProvider());
}
BENCHMARK(BM_KeystrokeFinal)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_KeystrokeFirstRowsTwoProviders(benchmark::State& state) {
  static rig r(false);
  keystroke(state, until::firstRows, r);
}
BENCHMARK(BM_KeystrokeFirstRowsTwoProviders)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The floor under the first figure: the applications stand-in's own search, called directly.
void BM_AppsStandIn(benchmark::State& state) {
  static const auto apps = [] {
    auto all = bench::AppNames();
    all.resize(std::min<std::size_t>(5000, all.size()));
    return all;
  }();
  std::vector<double> us;
  std::size_t k = 0, rows = 0;
  for (auto _ : state) {
    kernel::Query q{.Raw = bench::TypedPrefixes()[k++ % bench::TypedPrefixes().size()]};
    auto start = Clock::now();
    auto answer = searchApps(apps, kernel::Context(), q);
    std::chrono::duration<double> took = Clock::now() - start;
    rows += answer.size();
    state.SetIterationTime(took.count());
    us.push_back(took.count() * 1e6);
  }
  bench::ReportLatency(state, std::move(us));
  state.counters["rows"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AppsStandIn)->UseManualTime()->Unit(benchmark::kMicrosecond);

// What starting one search's tasks costs on this machine: a collector, a spinner and one
// worker per provider, each a thread of its own.
void BM_StartSearchThreads(benchmark::State& state) {
  std::vector<double> us;
  for (auto _ : state) {
    auto start = Clock::now();
    std::vector<std::jthread> threads;
    for (int i = 0; i < 16; ++i) threads.emplace_back([] {});
    std::chrono::duration<double> took = Clock::now() - start;
    state.SetIterationTime(took.count());
    us.push_back(took.count() * 1e6);
  }
  bench::ReportLatency(state, std::move(us));
}
BENCHMARK(BM_StartSearchThreads)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
