// What the terminal back-end spends on turning the frame into terminal bytes, and how many
// bytes that makes: the whole status screen at once (start-up, and after every resize), and one
// pass of a running program with 16 words, idle (the spinner and the analogue values change) or
// toggling bit 0 of word 0 on every pass (both tables' row 0 changes too).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "controller/keyboard.h"
#include "iolink/scan_runner.h"
#include "model/busy_delay.h"
#include "model/controller_state.h"
#include "platform/simulator/simulated_module.h"
#include "platform/terminal/cell_painter.h"
#include "run/main_cycle.h"
#include "screen/glyphs.h"
#include "screen/screen_device.h"
#include "tests/support/no_wait_pacer.h"

namespace pellamorvint {
namespace {

using testing::NoWaitPacer;

// The pass is given its key text before it runs; no key is read.
class NoKeys final : public Keyboard {
 public:
  std::string readKey() override { return {}; }
};

// Keeps the frame, as a back-end does, and shows nothing.
class FrameOnlyDisplay final : public Display {
 public:
  bool enterGraphicsMode(Frame& frame) override {
    shown = &frame;
    return true;
  }
  void present(Frame&) override {}
  void restoreStartMode() override {}
  Frame* shown = nullptr;
};

// xterm's control strings, spelled out: the common case over SSH.
std::string spelled(const char* format, int first, int second = 0) {
  char text[32];
  std::snprintf(text, sizeof text, format, first, second);
  return text;
}

TerminalCodes xtermCodes(bool directColour) {
  TerminalCodes codes;
  codes.cursorTo = [](int row0, int column0) {
    return spelled("\x1b[%d;%dH", row0 + 1, column0 + 1);
  };
  codes.foreground = [](int colour) {
    return spelled("\x1b[%dm", colour < 8 ? 30 + colour : 90 + colour - 8);
  };
  codes.background = [](int colour) {
    return spelled("\x1b[%dm", colour < 8 ? 40 + colour : 100 + colour - 8);
  };
  codes.resetAttributes = "\x1b[m";
  codes.bold = "\x1b[1m";
  codes.directColour = directColour;
  return codes;
}

struct RunningProgram {
  const char* key;
  FrameOnlyDisplay display;
  std::unique_ptr<ScreenDevice> screen = std::make_unique<ScreenDevice>(display);
  SimulatedModule module;
  NoWaitPacer pacer;
  NoKeys keys;
  DirectScanRunner scan{module, pacer};
  const Devices devices{*screen, keys, scan, pacer};
  ControllerState state;

  explicit RunningProgram(const char* keyEachPass) : key(keyEachPass) {
    StartUp(state, devices);
    state.highestWord = 15;
    for (int i = 0; i < 4; ++i) pass();
  }
  void pass() {
    state.keyText = key;
    RunPass(state, devices);
  }
  Frame& frame() { return *display.shown; }
};

void BM_WholeScreen(benchmark::State& bench, bool directColour) {
  RunningProgram program("");
  CellPainter painter(xtermCodes(directColour), glyphRows);
  std::string out;
  std::uint64_t bytes = 0;
  for (auto _ : bench) {
    painter.forgetScreen();
    out.clear();
    painter.paint(program.frame(), CellSet{}.set(), out);
    bytes += out.size();
  }
  bench.counters["bytes/paint"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(BM_WholeScreen, ansi, false);
BENCHMARK_CAPTURE(BM_WholeScreen, direct_colour, true);

// The pass itself is outside the timing; only the painting of what it changed is timed.
void BM_OnePass(benchmark::State& bench, const char* keyEachPass) {
  RunningProgram program(keyEachPass);
  CellPainter painter(xtermCodes(false), glyphRows);
  std::string out;
  painter.paint(program.frame(), CellSet{}.set(), out);
  program.frame().changedCells.reset();
  std::uint64_t bytes = 0;
  std::uint64_t cells = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    program.pass();
    out.clear();
    bench.ResumeTiming();
    cells += program.frame().changedCells.count();
    painter.paint(program.frame(), withNeighbours(program.frame().changedCells), out);
    program.frame().changedCells.reset();
    bytes += out.size();
  }
  bench.counters["cells/pass"] =
      benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kAvgIterations);
  bench.counters["bytes/pass"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(BM_OnePass, idle, "");
BENCHMARK_CAPTURE(BM_OnePass, toggling, "0");

}  // namespace
}  // namespace pellamorvint
