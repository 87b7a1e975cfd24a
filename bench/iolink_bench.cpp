// The cost of the simulated module: one register access, and one whole scan of 16 words with the
// strobe delays left out, so the figure is the protocol's own work.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "iolink/scan_cycle.h"
#include "model/busy_delay.h"
#include "model/controller_state.h"
#include "platform/simulator/simulated_module.h"
#include "tests/support/no_wait_pacer.h"

namespace pellamorvint {
namespace {

using testing::NoWaitPacer;

// One access each, through the interface as the scan makes it (the pointer is hidden from the
// optimiser, so the call stays virtual).
void BM_SimulatedStatusRead(benchmark::State& bench) {
  SimulatedModule module;
  PortAccess* ports = &module;
  benchmark::DoNotOptimize(ports);
  for (auto _ : bench) benchmark::DoNotOptimize(ports->portRead(0x3FE));
}
BENCHMARK(BM_SimulatedStatusRead);

// Alternately raises and drops the clock, so every other write is an edge the module decodes.
void BM_SimulatedModemControlWrite(benchmark::State& bench) {
  SimulatedModule module;
  PortAccess* ports = &module;
  benchmark::DoNotOptimize(ports);
  std::uint8_t clock = 0;
  for (auto _ : bench) {
    clock ^= 0x01;
    ports->portWrite(0x3FC, clock);
  }
}
BENCHMARK(BM_SimulatedModemControlWrite);

void BM_SixteenWordScan(benchmark::State& bench) {
  SimulatedModule module;
  NoWaitPacer pacer;
  ControllerState state;
  state.portBase = 0x3F8;
  state.highestWord = 15;
  for (int word = 0; word < wordCount; ++word) {
    for (int bit = 0; bit < bitsPerWord; ++bit) state.outputImage[word][bit] = (word + bit) & 1;
  }
  PortAccess* ports = &module;
  benchmark::DoNotOptimize(ports);
  for (auto _ : bench) {
    ScanCycle(state, *ports, pacer);
    benchmark::DoNotOptimize(state.inputImage);
  }
  bench.SetItemsProcessed(bench.iterations() * (290 + 128 + 257));  // accesses per scan
}
BENCHMARK(BM_SixteenWordScan);

}  // namespace
}  // namespace pellamorvint
