// The cost of the window back-end: one presentation (the changed cells scaled into the window's
// pixels and handed to the display server), the present calls that come between display
// refreshes and only return, the key read, and the event taking of a long busy delay. Needs a
// display server (a desktop, or Xvfb:
// `xvfb-run -s '-screen 0 1600x1200x24' build/release/bench/pellamorvint_bench`).

#include <benchmark/benchmark.h>

#include <memory>

#include "platform/window/window_back_end.h"
#include "screen/frame.h"

namespace pellamorvint {
namespace {

// A frame with something in every cell, so the conversion does real work.
std::unique_ptr<Frame> patternedFrame() {
  auto frame = std::make_unique<Frame>();
  for (int y = 0; y < frameHeight; ++y) {
    for (int x = 0; x < frameWidth; ++x)
      frame->pixels[static_cast<std::size_t>(y * frameWidth + x)] =
          static_cast<std::uint8_t>((x ^ y) & 0x0F);
  }
  frame->changedCells.set();
  return frame;
}

// One window for all the benchmarks, open until the program ends.
struct OpenWindow {
  std::unique_ptr<Frame> frame = patternedFrame();
  std::unique_ptr<WindowBackEnd> window;
  OpenWindow() {
    if (!windowDisplayAvailable()) return;
    window = makeWindowBackEnd();
    if (!window->enterGraphicsMode(*frame)) window.reset();
  }
};

WindowBackEnd* sharedWindow(benchmark::State& bench, Frame*& frame) {
  static OpenWindow open;
  if (!open.window) bench.SkipWithError("no window: run on a desktop or under xvfb-run");
  frame = open.frame.get();
  return open.window.get();
}

// One presentation with the given number of changed cells, in as few text rows as they fill
// from row 4 on: 4 is what a pass of the idle live view changes (the spinner and the analogue
// values), 60 about what a pass changes while bits toggle, 2000 the whole screen. A presentation
// returns once the display server has taken the picture, so presentations back to back cost
// what spaced ones do.
void BM_WindowPresentation(benchmark::State& bench) {
  Frame* frame = nullptr;
  WindowBackEnd* window = sharedWindow(bench, frame);
  if (!window) return;
  const auto changedCells = static_cast<std::size_t>(bench.range(0));
  constexpr std::size_t firstCell = Frame::cellIndex(4, 0);
  for (auto _ : bench) {
    for (std::size_t cell = 0; cell < changedCells; ++cell)
      frame->changedCells.set((firstCell + cell) % (textColumns * textRows));
    window->presentNow(*frame);
  }
}
BENCHMARK(BM_WindowPresentation)->Arg(4)->Arg(60)->Arg(2000)->Unit(benchmark::kMicrosecond);

// The present call of a pass that comes before the next display refresh is due.
void BM_WindowPresentBetweenRefreshes(benchmark::State& bench) {
  Frame* frame = nullptr;
  WindowBackEnd* window = sharedWindow(bench, frame);
  if (!window) return;
  window->presentNow(*frame);
  for (auto _ : bench) {
    frame->changedCells.set(31);
    window->present(*frame);
  }
}
BENCHMARK(BM_WindowPresentBetweenRefreshes);

// The key read of a pass: the event queue is looked at every few milliseconds, so this is
// mostly the reads in between.
void BM_WindowReadKey(benchmark::State& bench) {
  Frame* frame = nullptr;
  WindowBackEnd* window = sharedWindow(bench, frame);
  if (!window) return;
  for (auto _ : bench) benchmark::DoNotOptimize(window->readKey());
}
BENCHMARK(BM_WindowReadKey);

// What a long busy delay calls every few milliseconds: it looks at the event queue each time
// (here with nothing changed to show).
void BM_WindowDuringLongWait(benchmark::State& bench) {
  Frame* frame = nullptr;
  WindowBackEnd* window = sharedWindow(bench, frame);
  if (!window) return;
  window->presentNow(*frame);
  for (auto _ : bench) window->duringLongWait();
}
BENCHMARK(BM_WindowDuringLongWait)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pellamorvint
