// The cost of the window back-end inside a pass: one presentation (changed cells to the
// texture, scaling, hand-over to the display), the present calls that come between display
// refreshes and only return, and the key read. Needs a display server (a desktop, or Xvfb:
// `xvfb-run -s '-screen 0 1600x1200x24' build/release/bench/pellamorvint_bench`).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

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

// Presentations come one display refresh apart in a run; back to back, a display driver may make
// each wait for the one before, which a run never sees.
void waitOneRefresh(benchmark::State& bench) {
  bench.PauseTiming();
  std::this_thread::sleep_for(std::chrono::microseconds(16'667));
  bench.ResumeTiming();
}

// One presentation with the given number of changed cells: 60 is about what a pass of the live
// view changes (spinner, values, two table rows), 2000 is the whole screen.
void BM_WindowPresentation(benchmark::State& bench) {
  Frame* frame = nullptr;
  WindowBackEnd* window = sharedWindow(bench, frame);
  if (!window) return;
  const auto changedCells = static_cast<std::size_t>(bench.range(0));
  for (auto _ : bench) {
    waitOneRefresh(bench);
    for (std::size_t cell = 0; cell < changedCells; ++cell)
      frame->changedCells.set((cell * 37) % (textColumns * textRows));
    window->presentNow(*frame);
  }
}
BENCHMARK(BM_WindowPresentation)->Arg(60)->Arg(2000)->Unit(benchmark::kMicrosecond);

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

// A key read that looks at the event queue, as one read does every few milliseconds.
void BM_WindowReadKeyTakingEvents(benchmark::State& bench) {
  Frame* frame = nullptr;
  WindowBackEnd* window = sharedWindow(bench, frame);
  if (!window) return;
  for (auto _ : bench) {
    bench.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    bench.ResumeTiming();
    benchmark::DoNotOptimize(window->readKey());
  }
}
BENCHMARK(BM_WindowReadKeyTakingEvents)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pellamorvint
