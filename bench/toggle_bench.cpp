// `qev --toggle` (here --show) from the start of the process to the running program having
// taken the request and posted Show: the cost of a desktop shortcut bound to the command line.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "apps/desktop/cli/instance.h"
#include "bench/latency.h"
#include "kernel/chan.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double cpuMs(const rusage& u) {
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

void BM_ToggleFromTheCommandLine(benchmark::State& state) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "qev-toggle-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string dir = tmpl;
  const std::string sock = dir + "/qev.sock";
  auto server = qev::desktop::InstanceServer::Listen(sock);
  if (!server) {
    state.SkipWithError(server.error().message.c_str());
    return;
  }
  // The program's handler posts to the launcher's queue; so does this one.
  qev::kernel::Chan<int> queue(64);
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Clock::time_point> posted;
  (*server)->Start([&](const std::string&) {
    queue.Send(1);
    std::lock_guard lock(mu);
    posted = Clock::now();
    cv.notify_all();
  });

  // The environment of a shortcut: the user's, with the runtime folder pointing here.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (!std::string(*e).starts_with("XDG_RUNTIME_DIR=")) env.emplace_back(*e);
  }
  env.push_back("XDG_RUNTIME_DIR=" + dir);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = QEV_BINARY, flag = "--show";
  char* argv[] = {program.data(), flag.data(), nullptr};

  std::vector<double> ms, cpu;
  for (auto _ : state) {
    {
      std::lock_guard lock(mu);
      posted.reset();
    }
    const auto start = Clock::now();
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
      state.SkipWithError("cannot start qev");
      break;
    }
    Clock::time_point at;
    {
      std::unique_lock lock(mu);
      if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return posted.has_value(); })) {
        state.SkipWithError("qev --show never arrived");
        break;
      }
      at = *posted;
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    (void)queue.TryRecv();
    ms.push_back(std::chrono::duration<double, std::milli>(at - start).count());
    cpu.push_back(cpuMs(usage));
  }
  qev::bench::ReportLatency(state, ms, "ms");
  // What the command itself costs, apart from waiting for a busy machine's processors.
  std::sort(cpu.begin(), cpu.end());
  if (!cpu.empty()) state.counters["median_cpu_ms"] = cpu[cpu.size() / 2];
  (*server)->Stop();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ToggleFromTheCommandLine)->Iterations(200)->Unit(benchmark::kMillisecond);

// The floor under the figure above on this machine: starting /bin/true and reaping it.
void BM_ProcessStartFloor(benchmark::State& state) {
  std::string program = "/bin/true";
  char* argv[] = {program.data(), nullptr};
  std::vector<double> ms, cpu;
  for (auto _ : state) {
    const auto start = Clock::now();
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("cannot start /bin/true");
      break;
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    cpu.push_back(cpuMs(usage));
  }
  qev::bench::ReportLatency(state, ms, "ms");
  std::sort(cpu.begin(), cpu.end());
  if (!cpu.empty()) state.counters["median_cpu_ms"] = cpu[cpu.size() / 2];
}
BENCHMARK(BM_ProcessStartFloor)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
