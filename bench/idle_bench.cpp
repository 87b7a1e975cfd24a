// What the program costs while it sits on the desk untouched: the share of a core it uses, its
// pass period against the nominal one, and its peak memory, for 1 and 16 words at the start delay
// in each display, and for 16 words at the shortest delay headless (where it runs flat out).
//
// Each figure comes from two runs of the program itself, a short one and a longer one, with the
// same keys up to the end: the difference between them is whole passes at the chosen setting, so
// start-up (opening the window, taking the terminal) and the passes spent setting up drop out of
// the processor time. The pass period comes from the value log of the longer run: the time from
// the end of the first of those passes to the last, on the program's own steady clock (the
// simulated module's analogue input moves every frame, so every pass has its row), so that the
// varying time it takes to open a window (620 to 680 ms on Xvfb) does not count. (The line
// trace cannot tell it: on the simulated module it keeps a modelled PC's time, every wait at its
// nominal length.) The log costs the program nothing measurable; its buffer (some 0.1 MB) is in
// the peak memory (program_runs.h says how it is read). The terminal display runs in a
// pseudo-terminal of 80 x 25 whose output is read and dropped.
// The window display needs a display server (a desktop, or
// `xvfb-run -s '-screen 0 1600x1200x24' ...`); without one its figures are skipped.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/program_runs.h"

namespace pellamorvint {
namespace {

enum class Shown { headless, terminal, window };

struct Setting {
  Shown shown;
  int words;
  int delayDownPresses;  // 0: the start delay of 100; 49: the shortest delay
};

std::string displayOption(Shown shown) {
  switch (shown) {
    case Shown::headless:
      return "--display=headless";
    case Shown::terminal:
      return "--display=terminal";
    case Shown::window:
      return "--display=window";
  }
  return {};
}

// W for each word past the first, D down to the shortest delay, then passes without a key, then
// Esc (which ends a run in every display).
std::string keyScript(const Setting& setting, int idlePasses) {
  std::string keys = "--keys=" + std::string(static_cast<std::size_t>(setting.words - 1), 'w') +
                     std::string(static_cast<std::size_t>(setting.delayDownPresses), 'D');
  return keys + "{idle " + std::to_string(idlePasses) + "}{Esc}";
}

bench::RunCost runProgram(const Setting& setting, int idlePasses, const std::string& logPath) {
  std::vector<std::string> arguments{PELLAMORVINT_PROGRAM, displayOption(setting.shown),
                                     keyScript(setting, idlePasses), "--log=" + logPath};
  if (setting.shown == Shown::terminal) return bench::runInTerminal(arguments);
  return bench::runProgram(arguments);
}

// The median of the passes from `first` on: on a shared machine a sleep now and then wakes some
// milliseconds late, which the mean period shows and the median does not.
double medianPassSeconds(const std::vector<double>& passEnds, int first) {
  std::vector<double> passes;
  for (std::size_t i = static_cast<std::size_t>(first) + 1; i < passEnds.size(); ++i)
    passes.push_back(passEnds[i] - passEnds[i - 1]);
  std::nth_element(passes.begin(), passes.begin() + static_cast<std::ptrdiff_t>(passes.size() / 2),
                   passes.end());
  return passes[passes.size() / 2];
}

// A folder of its own for the logs, removed with everything in it.
class LogFolder {
 public:
  LogFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pellamorvint-idle-XXXXXX");
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~LogFolder() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  LogFolder(const LogFolder&) = delete;
  LogFolder& operator=(const LogFolder&) = delete;
  // Empty when no folder could be made.
  std::string file(const char* name) const { return path_.empty() ? path_ : path_ + "/" + name; }

 private:
  std::string path_;
};

// 17 strobes of cpuDelay iterations for 16 words (one more than the words), then the pass delay
// of 10 x cpuDelay; 10 us each. The shortest delay is 1 iteration.
double nominalPassSeconds(const Setting& setting) {
  const int delayIterations = setting.delayDownPresses == 0 ? 100 : 1;
  return (setting.words + 1 + 10) * delayIterations * 10e-6;
}

constexpr int warmUpPasses = 10;
constexpr double measuredSeconds = 2.0;

void BM_Idle(benchmark::State& bench, Setting setting) {
  if (setting.shown == Shown::window) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
      return bench.SkipWithError("no display server: run on a desktop or under xvfb-run");
  }
  const int measuredPasses = static_cast<int>(measuredSeconds / nominalPassSeconds(setting));
  const LogFolder folder;
  const std::string shortLog = folder.file("short.csv");
  const std::string longLog = folder.file("long.csv");
  if (longLog.empty()) return bench.SkipWithError("no folder for the logs");
  // Each key is read at the end of a pass; the setting holds from the pass after the last key.
  const int passesBefore = setting.words - 1 + setting.delayDownPresses + warmUpPasses;
  for (auto _ : bench) {
    const bench::RunCost shortRun = runProgram(setting, warmUpPasses, shortLog);
    const bench::RunCost longRun = runProgram(setting, warmUpPasses + measuredPasses, longLog);
    if (!shortRun.ok || !longRun.ok) return bench.SkipWithError("the program failed");
    const std::vector<double> ends = bench::passEndSeconds(longLog);
    if (ends.size() != static_cast<std::size_t>(passesBefore + measuredPasses))
      return bench.SkipWithError("the log does not have a row for each pass");
    const double periodSeconds =
        (ends.back() - ends[static_cast<std::size_t>(passesBefore)]) / (measuredPasses - 1);
    bench.counters["median_vs_nominal_%"] =
        100.0 * (medianPassSeconds(ends, passesBefore) / nominalPassSeconds(setting) - 1.0);
    bench.SetIterationTime(periodSeconds);
    bench.counters["core_%"] =
        100.0 * (longRun.cpuSeconds - shortRun.cpuSeconds) / (measuredPasses * periodSeconds);
    bench.counters["nominal_ms"] = 1e3 * nominalPassSeconds(setting);
    bench.counters["vs_nominal_%"] = 100.0 * (periodSeconds / nominalPassSeconds(setting) - 1.0);
    bench.counters["peak_MB"] = longRun.peakMegabytes;
  }
}

// One measurement each, with the pass period as its time.
void measuredOnce(benchmark::internal::Benchmark* bench) {
  bench->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(BM_Idle, headless_1_word, Setting{Shown::headless, 1, 0})->Apply(measuredOnce);
BENCHMARK_CAPTURE(BM_Idle, headless_16_words, Setting{Shown::headless, 16, 0})->Apply(measuredOnce);
BENCHMARK_CAPTURE(BM_Idle, terminal_1_word, Setting{Shown::terminal, 1, 0})->Apply(measuredOnce);
BENCHMARK_CAPTURE(BM_Idle, terminal_16_words, Setting{Shown::terminal, 16, 0})->Apply(measuredOnce);
BENCHMARK_CAPTURE(BM_Idle, window_1_word, Setting{Shown::window, 1, 0})->Apply(measuredOnce);
BENCHMARK_CAPTURE(BM_Idle, window_16_words, Setting{Shown::window, 16, 0})->Apply(measuredOnce);
BENCHMARK_CAPTURE(BM_Idle, headless_16_words_shortest_delay, Setting{Shown::headless, 16, 49})
    ->Apply(measuredOnce);

}  // namespace
}  // namespace pellamorvint
