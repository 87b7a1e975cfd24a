// The cost of one pass of the main cycle (its own RunPass) with the busy delays left out: the
// key commands, a 16-word scan on the simulated module and the status view (about 600 cells
// written), then the hand-over of the changed cells to the display. The same pass without its
// scan, and the scan alone, show the scan's share apart.
//
// The module keeps its loop-back plug, so each pass's input words are the output words of the
// pass before: after the first few passes nothing changes on the screen but the spinner, as in
// a run where nobody touches the keys. The "toggling" variant presses 0 on every pass, so bit 0
// of word 0 and the word's values change on every pass in both tables.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "controller/keyboard.h"
#include "iolink/scan_cycle.h"
#include "iolink/scan_runner.h"
#include "model/busy_delay.h"
#include "model/controller_state.h"
#include "platform/simulator/simulated_module.h"
#include "run/main_cycle.h"
#include "screen/screen_device.h"
#include "screen/status_view.h"
#include "tests/support/no_wait_pacer.h"

namespace pellamorvint {
namespace {

using testing::NoWaitPacer;

// The pass is given its key text before it runs; no key is read.
class NoKeys final : public Keyboard {
 public:
  std::string readKey() override { return {}; }
};

// For the pass without its scan.
class NoScan final : public ScanRunner {
 public:
  void runScan(ControllerState&) override {}
};

// Takes the changed cells as a back-end that shows only those would, and counts them.
class ChangedCellsDisplay final : public Display {
 public:
  bool enterGraphicsMode(Frame&) override { return true; }
  void present(Frame& frame) override {
    changedCells += frame.changedCells.count();
    frame.changedCells.reset();
  }
  void restoreStartMode() override {}
  std::uint64_t changedCells = 0;
};

// A running program with all 16 words in the chain and a pattern on the outputs.
struct RunningProgram {
  const char* key;  // the key text of every pass
  ChangedCellsDisplay display;
  ScreenDevice screen{display};
  SimulatedModule module;
  NoWaitPacer pacer;
  NoKeys keys;
  DirectScanRunner scan{module, pacer};
  NoScan noScan;
  const Devices scanning{screen, keys, scan, pacer};
  const Devices notScanning{screen, keys, noScan, pacer};
  ControllerState state;

  explicit RunningProgram(const char* keyEachPass) : key(keyEachPass) {
    StartUp(state, scanning);
    state.highestWord = 15;
    for (int word = 0; word < wordCount; ++word) {
      for (int bit = 0; bit < bitsPerWord; ++bit) state.outputImage[word][bit] = (word + bit) & 1;
    }
    for (int i = 0; i < 4; ++i) pass(true);  // the inputs settle to the loop-back
    display.changedCells = 0;
  }

  void pass(bool withScan) {
    state.keyText = key;
    RunPass(state, withScan ? scanning : notScanning);
  }
};

void countChangedCells(benchmark::State& bench, const RunningProgram& program) {
  bench.counters["cells/pass"] = benchmark::Counter(
      static_cast<double>(program.display.changedCells), benchmark::Counter::kAvgIterations);
}

void BM_WholePass(benchmark::State& bench, const char* keyEachPass) {
  RunningProgram program(keyEachPass);
  for (auto _ : bench) program.pass(true);
  countChangedCells(bench, program);
}
BENCHMARK_CAPTURE(BM_WholePass, idle, "");
BENCHMARK_CAPTURE(BM_WholePass, toggling, "0");

void BM_PassWithoutScan(benchmark::State& bench, const char* keyEachPass) {
  RunningProgram program(keyEachPass);
  for (auto _ : bench) program.pass(false);
  countChangedCells(bench, program);
}
BENCHMARK_CAPTURE(BM_PassWithoutScan, idle, "");
BENCHMARK_CAPTURE(BM_PassWithoutScan, toggling, "0");

void BM_PassScanOnly(benchmark::State& bench) {
  RunningProgram program("");
  for (auto _ : bench) {
    ScanCycle(program.state, program.module, program.pacer);
    benchmark::DoNotOptimize(program.state.inputImage);
  }
}
BENCHMARK(BM_PassScanOnly);

// The status view alone on a screen where it changes nothing but the spinner.
void BM_StatusViewUnchanged(benchmark::State& bench) {
  RunningProgram program("");
  for (auto _ : bench) {
    StatusView(program.state, program.screen);
    program.screen.present();
  }
}
BENCHMARK(BM_StatusViewUnchanged);

}  // namespace
}  // namespace pellamorvint
