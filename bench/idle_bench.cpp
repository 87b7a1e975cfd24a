// What the program costs while it sits on the desk untouched: the share of a core it uses, its
// pass period against the nominal one, and its peak memory, for 1 and 16 words at the start delay
// in each display, and for 16 words at the shortest delay headless (where it runs flat out); and
// the same against a plain sleeper with the same deadlines (idle_sleeper.c), one word at the
// start delay in each display, as a ratio measured in the same run.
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

// Without a log when logPath is empty.
bench::RunCost runProgram(const Setting& setting, int idlePasses, const std::string& logPath) {
  std::vector<std::string> arguments{PELLAMORVINT_PROGRAM, displayOption(setting.shown),
                                     keyScript(setting, idlePasses)};
  if (!logPath.empty()) arguments.push_back("--log=" + logPath);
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

// Past the first passes, whose waits spin while the pacer learns how late its sleeps wake.
constexpr int warmUpPasses = 40;
constexpr double measuredSeconds = 2.0;
// A tenth of a per cent of a core is a millisecond a second: the comparison with the sleeper
// takes longer, so that the few milliseconds either spends are more than their noise.
constexpr double sideBySideSeconds = 5.0;

// What the passes at the setting cost, from a short run and a longer one of the program.
struct IdleCost {
  std::string error;  // empty when measured
  double coreShare = 0;
  double wakeUpsPerSecond = 0;
  double periodSeconds = 0;
  double medianPeriodSeconds = 0;
  double peakMegabytes = 0;
};

bool windowWithoutDisplay(const Setting& setting) {
  const char* display = std::getenv("DISPLAY");
  return setting.shown == Shown::window && (display == nullptr || *display == '\0');
}

IdleCost idleCostOf(const Setting& setting) {
  IdleCost cost;
  const int measuredPasses = static_cast<int>(measuredSeconds / nominalPassSeconds(setting));
  const LogFolder folder;
  const std::string shortLog = folder.file("short.csv");
  const std::string longLog = folder.file("long.csv");
  if (longLog.empty()) return {"no folder for the logs"};
  // Each key is read at the end of a pass; the setting holds from the pass after the last key.
  const int passesBefore = setting.words - 1 + setting.delayDownPresses + warmUpPasses;
  const bench::RunCost shortRun = runProgram(setting, warmUpPasses, shortLog);
  const bench::RunCost longRun = runProgram(setting, warmUpPasses + measuredPasses, longLog);
  if (!shortRun.ok || !longRun.ok) return {"the program failed"};
  const std::vector<double> ends = bench::passEndSeconds(longLog);
  if (ends.size() != static_cast<std::size_t>(passesBefore + measuredPasses))
    return {"the log does not have a row for each pass"};
  cost.periodSeconds =
      (ends.back() - ends[static_cast<std::size_t>(passesBefore)]) / (measuredPasses - 1);
  cost.medianPeriodSeconds = medianPassSeconds(ends, passesBefore);
  const double seconds = measuredPasses * cost.periodSeconds;
  cost.coreShare = (longRun.cpuSeconds - shortRun.cpuSeconds) / seconds;
  cost.wakeUpsPerSecond = static_cast<double>(longRun.wakeUps - shortRun.wakeUps) / seconds;
  cost.peakMegabytes = longRun.peakMegabytes;
  return cost;
}

void BM_Idle(benchmark::State& bench, Setting setting) {
  if (windowWithoutDisplay(setting))
    return bench.SkipWithError("no display server: run on a desktop or under xvfb-run");
  for (auto _ : bench) {
    const IdleCost cost = idleCostOf(setting);
    if (!cost.error.empty()) return bench.SkipWithError(cost.error.c_str());
    bench.counters["median_vs_nominal_%"] =
        100.0 * (cost.medianPeriodSeconds / nominalPassSeconds(setting) - 1.0);
    bench.SetIterationTime(cost.periodSeconds);
    bench.counters["core_%"] = 100.0 * cost.coreShare;
    bench.counters["nominal_ms"] = 1e3 * nominalPassSeconds(setting);
    bench.counters["vs_nominal_%"] =
        100.0 * (cost.periodSeconds / nominalPassSeconds(setting) - 1.0);
    bench.counters["peak_MB"] = cost.peakMegabytes;
  }
}

// The floor: a plain program that sleeps to the same deadlines and does nothing else
// (idle_sleeper.c), started for that many passes.
pid_t startSleeper(const Setting& setting, int passes) {
  const int delay = setting.delayDownPresses == 0 ? 100 : 1;
  return testing::spawnWithoutStreams({PELLAMORVINT_IDLE_SLEEPER, std::to_string(setting.words),
                                       std::to_string(delay), std::to_string(passes)});
}

// The processor time and the wake-ups of a process that has been started, once it has ended.
bench::RunCost costAtEnd(pid_t child) {
  bench::RunCost cost;
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return cost;
  cost.cpuSeconds = bench::secondsOf(usage.ru_utime) + bench::secondsOf(usage.ru_stime);
  cost.wakeUps = usage.ru_nvcsw;
  cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return cost;
}

// The program as it idles without a log (which costs it a row a pass; BM_Idle has the log, for
// the pass period), and the sleeper, each run twice at the same time as the other, for the
// warm-up and then for the warm-up and the measured passes, so that the machine's load falls on
// both alike: each one's share of a core and wake-ups a second over the measured passes'
// nominal time.
struct SideBySide {
  std::string error;
  IdleCost program;
  IdleCost sleeper;
};

SideBySide sideBySide(const Setting& setting) {
  const int measuredPasses = static_cast<int>(sideBySideSeconds / nominalPassSeconds(setting));
  bench::RunCost programRuns[2];
  bench::RunCost sleeperRuns[2];
  for (int run = 0; run < 2; ++run) {
    const int passes = warmUpPasses + (run == 0 ? 0 : measuredPasses);
    const pid_t sleeper = startSleeper(setting, passes);
    programRuns[run] = runProgram(setting, passes, "");
    sleeperRuns[run] = costAtEnd(sleeper);
    if (!programRuns[run].ok) return {"the program failed", {}, {}};
    if (!sleeperRuns[run].ok) return {"the sleeper failed", {}, {}};
  }
  const double seconds = measuredPasses * nominalPassSeconds(setting);
  const auto costOf = [&](const bench::RunCost(&runs)[2]) {
    IdleCost cost;
    cost.coreShare = (runs[1].cpuSeconds - runs[0].cpuSeconds) / seconds;
    cost.wakeUpsPerSecond = static_cast<double>(runs[1].wakeUps - runs[0].wakeUps) / seconds;
    return cost;
  };
  return {{}, costOf(programRuns), costOf(sleeperRuns)};
}

// The program's idle pass against the sleeper with the same deadlines, measured side by side in
// the same run: the share of a core and the wake-ups a second of each, and their ratio.
void BM_IdleAgainstSleeper(benchmark::State& bench, Setting setting) {
  if (windowWithoutDisplay(setting))
    return bench.SkipWithError("no display server: run on a desktop or under xvfb-run");
  for (auto _ : bench) {
    const SideBySide measured = sideBySide(setting);
    if (!measured.error.empty()) return bench.SkipWithError(measured.error.c_str());
    bench.SetIterationTime(nominalPassSeconds(setting));
    bench.counters["core_%"] = 100.0 * measured.program.coreShare;
    bench.counters["sleeper_core_%"] = 100.0 * measured.sleeper.coreShare;
    bench.counters["vs_sleeper"] = measured.program.coreShare / measured.sleeper.coreShare;
    bench.counters["wakeups/s"] = measured.program.wakeUpsPerSecond;
    bench.counters["sleeper_wakeups/s"] = measured.sleeper.wakeUpsPerSecond;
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
BENCHMARK_CAPTURE(BM_IdleAgainstSleeper, headless_1_word, Setting{Shown::headless, 1, 0})
    ->Apply(measuredOnce);
BENCHMARK_CAPTURE(BM_IdleAgainstSleeper, terminal_1_word, Setting{Shown::terminal, 1, 0})
    ->Apply(measuredOnce);
BENCHMARK_CAPTURE(BM_IdleAgainstSleeper, window_1_word, Setting{Shown::window, 1, 0})
    ->Apply(measuredOnce);

}  // namespace
}  // namespace pellamorvint
