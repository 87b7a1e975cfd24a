// A long run: one million passes of the main cycle, headless, on the simulated module, at the
// shortest delay, paced by the steady clock as the program paces them. The peak memory after
// ten thousand passes and after the last must be the same within 1 %: a run that leaves the
// program on for days may not grow.
//
//   pellamorvint_long_run [PASSES]        default 1000000 (about two minutes)
//
// The delay is brought down the way a user brings it down, by pressing D until it shows 1: 49
// presses, as 48 divisions by the single 1.1 leave 100 at 1.0307 and the 49th goes below 1,
// where the delay is held. Prints the figures and exits 1 when memory grew.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "controller/keyboard.h"
#include "platform/headless/headless_display.h"
#include "platform/simulator/simulated_module.h"
#include "run/main_cycle.h"
#include "run/steady_clock_pacer.h"
#include "screen/screen_device.h"

namespace pellamorvint {
namespace {

constexpr std::uint64_t earlyPasses = 10'000;

// Peak and current resident memory of this process, in KiB, from the kernel's own account.
struct Memory {
  long peakKib = 0;
  long residentKib = 0;
  long anonymousKib = 0;  // of the resident memory: heap, stack, data
  long fileKib = 0;       // of the resident memory: the program's and libraries' code
};

Memory memoryNow() {
  Memory memory;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) memory.peakKib = std::atol(line.c_str() + 6);
    if (line.rfind("VmRSS:", 0) == 0) memory.residentKib = std::atol(line.c_str() + 6);
    if (line.rfind("RssAnon:", 0) == 0) memory.anonymousKib = std::atol(line.c_str() + 8);
    if (line.rfind("RssFile:", 0) == 0) memory.fileKib = std::atol(line.c_str() + 8);
  }
  return memory;
}

// D until the delay is 1 (a key acts in the pass after its read), then reads that find no key;
// notes the memory at two points and ends the run with Esc after the last pass.
class LongRunKeys : public Keyboard {
 public:
  LongRunKeys(const ControllerState& state, std::uint64_t passes)
      : state_(state), passes_(passes) {}

  std::string readKey() override {
    const std::uint64_t passesDone = reads_++;  // the first read comes before the first pass
    if (passesDone == earlyPasses) early = memoryNow();
    if (passesDone == passes_) {
      late = memoryNow();
      return escKeyText;
    }
    if (pressing_ && state_.cpuDelay > 1.0f) {
      ++delayDownPresses;
      return "D";
    }
    if (pressing_) firstPassAtShortestDelay = passesDone;  // the last D acted at its start
    pressing_ = false;
    return "";
  }

  int delayDownPresses = 0;
  std::uint64_t firstPassAtShortestDelay = 0;
  Memory early, late;

 private:
  const ControllerState& state_;
  std::uint64_t passes_;
  std::uint64_t reads_ = 0;
  bool pressing_ = true;
};

int longRun(std::uint64_t passes) {
  HeadlessDisplay display;
  ScreenDevice screen(display);
  SimulatedModule module;
  SteadyClockPacer pacer(display);
  ControllerState state;
  LongRunKeys keys(state, passes);

  // Reading the kernel's account brings the stream code of the C++ library into memory; do it
  // once before the run so that the readings do not count themselves.
  memoryNow();
  const auto start = std::chrono::steady_clock::now();
  DirectScanRunner scan(module, pacer);
  const std::uint64_t ran = MainCycle(state, Devices{screen, keys, scan, pacer});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::printf("passes               %llu in %.1f s, %.1f us per pass\n",
              static_cast<unsigned long long>(ran), seconds,
              seconds * 1e6 / static_cast<double>(ran));
  std::printf("cpuDelay             1 from pass %llu on, after %d presses of D\n",
              static_cast<unsigned long long>(keys.firstPassAtShortestDelay),
              keys.delayDownPresses);
  std::printf("module frames        %llu\n",
              static_cast<unsigned long long>(module.framesStarted()));
  std::printf("peak memory          %ld KiB after %llu passes, %ld KiB after %llu\n",
              keys.early.peakKib, static_cast<unsigned long long>(earlyPasses), keys.late.peakKib,
              static_cast<unsigned long long>(ran));
  std::printf("resident memory      %ld KiB after %llu passes, %ld KiB after %llu\n",
              keys.early.residentKib, static_cast<unsigned long long>(earlyPasses),
              keys.late.residentKib, static_cast<unsigned long long>(ran));
  std::printf("  of it anonymous    %ld KiB, %ld KiB\n", keys.early.anonymousKib,
              keys.late.anonymousKib);
  std::printf("  of it file-backed  %ld KiB, %ld KiB\n", keys.early.fileKib, keys.late.fileKib);
  const double growth = 100.0 * static_cast<double>(keys.late.peakKib - keys.early.peakKib) /
                        static_cast<double>(keys.early.peakKib);
  std::printf("peak memory growth   %.2f %% (limit 1 %%)\n", growth);
  return growth <= 1.0 && state.cpuDelay == 1.0f ? 0 : 1;
}

}  // namespace
}  // namespace pellamorvint

int main(int argc, char** argv) {
  const std::uint64_t passes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
  if (passes < pellamorvint::earlyPasses) {
    std::fprintf(stderr, "pellamorvint_long_run: at least %llu passes\n",
                 static_cast<unsigned long long>(pellamorvint::earlyPasses));
    return 2;
  }
  return pellamorvint::longRun(passes);
}
