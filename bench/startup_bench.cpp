// What it costs to start the program, and what it holds: whole processes, started as a user
// starts them (program_runs.h).
//
// Start-up: `--version` (the libraries loaded and the program's own set-up, with nothing else),
// a headless run of one pass and a window's first frame (one pass, then Esc), each the median of
// many runs; `--version` beside /bin/true in alternate runs, so that the machine's own cost of
// starting a process, and its load at the time, show beside it. One pass at the start delay
// waits about 12 ms by itself (11 strobes and the pass delay of 10 us x 100 each), which is
// counted in those two runs as a user would see it.
//
// Peak memory: the high-water mark of a headless run, a terminal (a pseudo-terminal of 80 x 25),
// a self-test and a window, each of some 50 passes, without a trace.
//
// Goals, shown beside each figure (counters goal_*; met_* is 1 where the figure meets it): the
// window back-end is a module that only a window loads, so a run without a window carries no
// desktop libraries: headless under 5 MB, terminal under 6 MB, the window under 20 MB; and
// `--version` under 4 ms and under 3 times /bin/true, in the median. The window needs a display
// server (a desktop, or `xvfb-run -s '-screen 0 1600x1200x24' ...`); without one it is skipped.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/program_runs.h"

namespace pellamorvint {
namespace {

bool displayServerNamed() {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2),
                   values.end());
  return values[values.size() / 2];
}

void showGoal(benchmark::State& bench, const std::string& name, double figure, double goal) {
  bench.counters["goal_" + name] = goal;
  bench.counters["met_" + name] = figure < goal ? 1 : 0;
}

// `--version` and /bin/true in turn, so that both see the same load.
void BM_StartUpVersion(benchmark::State& bench) {
  constexpr int runs = 200;
  std::vector<double> version, processOnly;
  for (auto _ : bench) {
    for (int run = 0; run < runs; ++run) {
      const bench::RunCost shown = bench::runProgram({PELLAMORVINT_PROGRAM, "--version"});
      const bench::RunCost nothing = bench::runProgram({"/bin/true"});
      if (!shown.ok || !nothing.ok) return bench.SkipWithError("a run failed");
      version.push_back(shown.wallSeconds);
      processOnly.push_back(nothing.wallSeconds);
    }
    const double versionMs = 1e3 * median(version);
    const double trueMs = 1e3 * median(processOnly);
    bench.SetIterationTime(versionMs / 1e3);
    bench.counters["median_ms"] = versionMs;
    bench.counters["true_median_ms"] = trueMs;
    bench.counters["vs_true"] = versionMs / trueMs;
    showGoal(bench, "ms", versionMs, 4.0);
    showGoal(bench, "vs_true", versionMs / trueMs, 3.0);
  }
}
BENCHMARK(BM_StartUpVersion)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// One pass and out: headless ends with its key script, the window by Esc after it.
void BM_StartUpOnePass(benchmark::State& bench, const char* display, const char* keys, int runs) {
  if (std::string(display) == "--display=window" && !displayServerNamed())
    return bench.SkipWithError("no display server: run on a desktop or under xvfb-run");
  std::vector<double> wall;
  for (auto _ : bench) {
    for (int run = 0; run < runs; ++run) {
      const bench::RunCost cost = bench::runProgram({PELLAMORVINT_PROGRAM, display, keys});
      if (!cost.ok) return bench.SkipWithError("the program failed");
      wall.push_back(cost.wallSeconds);
    }
    bench.SetIterationTime(median(wall));
    bench.counters["median_ms"] = 1e3 * median(wall);
  }
}
BENCHMARK_CAPTURE(BM_StartUpOnePass, headless, "--display=headless", "--keys={idle}", 40)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartUpOnePass, window_first_frame, "--display=window", "--keys={idle}{Esc}",
                  10)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

enum class Shown { headless, terminal, selfTest, window };

void BM_PeakMemory(benchmark::State& bench, Shown shown, double goalMegabytes) {
  if (shown == Shown::window && !displayServerNamed())
    return bench.SkipWithError("no display server: run on a desktop or under xvfb-run");
  const std::string passes = "--keys={idle 50}{Esc}";
  for (auto _ : bench) {
    bench::RunCost cost;
    switch (shown) {
      case Shown::headless:
        cost = bench::runProgram({PELLAMORVINT_PROGRAM, "--display=headless", passes});
        break;
      case Shown::terminal:
        cost = bench::runInTerminal({PELLAMORVINT_PROGRAM, "--display=terminal", passes});
        break;
      case Shown::selfTest:
        cost = bench::runProgram({PELLAMORVINT_PROGRAM, "--self-test"});
        break;
      case Shown::window:
        cost = bench::runProgram({PELLAMORVINT_PROGRAM, "--display=window", passes});
        break;
    }
    if (!cost.ok) return bench.SkipWithError("the program failed");
    bench.SetIterationTime(cost.wallSeconds);
    bench.counters["peak_MB"] = cost.peakMegabytes;
    if (goalMegabytes > 0) showGoal(bench, "MB", cost.peakMegabytes, goalMegabytes);
  }
}
BENCHMARK_CAPTURE(BM_PeakMemory, headless, Shown::headless, 5.0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeakMemory, terminal, Shown::terminal, 6.0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeakMemory, self_test, Shown::selfTest, 0.0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeakMemory, window, Shown::window, 20.0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pellamorvint
