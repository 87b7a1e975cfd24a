// How the pacer keeps time: for the shortest strobe (1 iteration, 10 us), the strobe at the start
// delay (100 iterations, 1 ms) and the pass delay at the start delay (1000 iterations, 10 ms),
// how late each wait ends against its nominal length (the lateness histogram, as percentiles),
// how much longer the waits are on average, the share of a core that waiting costs, and the
// spin tail the pacer learnt.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "run/steady_clock_pacer.h"
#include "screen/display.h"

namespace pellamorvint {
namespace {

using Clock = std::chrono::steady_clock;

class NothingShown final : public Display {
 public:
  bool enterGraphicsMode(Frame&) override { return true; }
  void present(Frame&) override {}
  void restoreStartMode() override {}
};

double threadCpuSeconds() {
  timespec time{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

double percentile(const std::vector<double>& sorted, double fraction) {
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1));
  return sorted[index];
}

void BM_PacerWait(benchmark::State& bench) {
  NothingShown display;
  SteadyClockPacer pacer(display);
  const auto iterations = static_cast<std::uint64_t>(bench.range(0));
  const auto nominal = std::chrono::duration<double, std::micro>(iterations * iterationMicros);
  std::vector<double> lateMicros;
  const double cpuBefore = threadCpuSeconds();
  const Clock::time_point wallBefore = Clock::now();
  for (auto _ : bench) {
    const Clock::time_point start = Clock::now();
    pacer.wait(iterations);
    const std::chrono::duration<double, std::micro> took = Clock::now() - start;
    lateMicros.push_back((took - nominal).count());
  }
  const double wallSeconds = std::chrono::duration<double>(Clock::now() - wallBefore).count();
  std::sort(lateMicros.begin(), lateMicros.end());
  double lateSum = 0;
  for (const double late : lateMicros) lateSum += late;
  bench.counters["late_p50_us"] = percentile(lateMicros, 0.50);
  bench.counters["late_p90_us"] = percentile(lateMicros, 0.90);
  bench.counters["late_p99_us"] = percentile(lateMicros, 0.99);
  bench.counters["late_max_us"] = lateMicros.back();
  bench.counters["long_%"] =
      100.0 * lateSum / static_cast<double>(lateMicros.size()) / nominal.count();
  bench.counters["core_%"] = 100.0 * (threadCpuSeconds() - cpuBefore) / wallSeconds;
  // The tail of the waits' own kind: short sleeps (the strobes) or long ones (the pass delay).
  const bool longWaits = iterations * iterationMicros > SteadyClockPacer::longestShortSleep;
  bench.counters["tail_us"] = static_cast<double>(
      (longWaits ? pacer.longSpinTailMicros() : pacer.spinTailMicros()).count());
}
// A second each, for enough sleeps to show the histogram's tail.
BENCHMARK(BM_PacerWait)
    ->Arg(1)
    ->Arg(100)
    ->Arg(1000)
    ->MinTime(1.0)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pellamorvint
