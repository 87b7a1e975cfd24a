// The bit-bang back-end: how long a 16-word scan lasts on the wire at the shortest delay, against
// the system-call path's one USB round trip per line change, and what the host does per scan
// (record, exchange, replay), on canned samples and on the chip model in front of the simulated
// module.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "iolink/scan_cycle.h"
#include "iolink/uart_lines.h"
#include "model/controller_state.h"
#include "platform/bitbang/bitbang_lines.h"
#include "platform/bitbang/bitbang_scan_runner.h"
#include "platform/bitbang/ftdi_chip.h"
#include "platform/bitbang/scan_recording.h"
#include "platform/simulator/simulated_module.h"

namespace pellamorvint {
namespace {

// A USB serial adapter changes one modem line per USB round trip, about a millisecond; a
// 16-word scan changes 290 modem control lines and 128 data lines.
constexpr double systemCallPathMs = (290 + 128) * 1.0;

ControllerState sixteenWordScan() {
  ControllerState state;
  state.portBase = PortBaseTable[0];
  state.highestWord = 15;
  state.cpuDelay = 1.0f;  // the shortest delay
  for (int word = 0; word < wordCount; ++word) {
    for (int bit = 0; bit < bitsPerWord; ++bit) state.outputImage[word][bit] = (word + bit) & 1;
  }
  return state;
}

// The record alone, and the wire time of the bytes it makes.
void BM_BitBangWireTimeSixteenWords(benchmark::State& bench) {
  ControllerState state = sixteenWordScan();
  ScanRecorder recorder;
  for (auto _ : bench) {
    ControllerState copy = state;
    recorder.begin(state.portBase, {});
    ScanCycle(copy, recorder, recorder);
    benchmark::DoNotOptimize(recorder.bytes().data());
  }
  const double bytes = static_cast<double>(recorder.bytes().size());
  const double wireMs = bytes * static_cast<double>(iterationMicros.count()) / 1000.0;
  bench.counters["bytes"] = bytes;
  bench.counters["wire_ms"] = wireMs;
  bench.counters["syscall_path_ms"] = systemCallPathMs;
  bench.counters["times_faster"] = systemCallPathMs / wireMs;
}
BENCHMARK(BM_BitBangWireTimeSixteenWords)->MinTime(0.05);

// A chip that takes every write at once and answers with samples of its own: DCD, DSR and CTS
// asserted on alternate bytes.
class CannedChip final : public FtdiChip {
 public:
  ChipOpenResult open(const std::string&, ChipInterface) override { return ChipOpenResult::opened; }
  ChipType chipType() const override { return ChipType::ft232r; }
  bool setBitMode(std::uint8_t, BitMode) override { return true; }
  bool setBaudRate(int) override { return true; }
  bool setLatencyTimer(int) override { return true; }
  int write(std::span<const std::uint8_t> bytes) override {
    pending_ += bytes.size();
    return static_cast<int>(bytes.size());
  }
  int read(std::span<std::uint8_t> samples) override {
    const std::size_t count = std::min(samples.size(), pending_);
    for (std::size_t i = 0; i < count; ++i) samples[i] = (i & 1) ? 0x95 : 0xFD;
    pending_ -= count;
    return static_cast<int>(count);
  }
  bool purgeBuffers() override {
    pending_ = 0;
    return true;
  }
  void close() override {}
  std::string lastError() const override { return {}; }

 private:
  std::size_t pending_ = 0;
};

// The host's whole work per scan: the record on a copy of the state, the exchange in chunks of
// an FT232R (64 bytes, the smallest), and the replay.
void BM_BitBangHostWorkCannedSamples(benchmark::State& bench) {
  BitBangScanRunner::Setup setup;
  setup.plan = [](int comIndex) { return chipModelPlan(comIndex, ChipType::ft232r); };
  setup.makeChip = [](int) { return std::make_unique<CannedChip>(); };
  BitBangScanRunner runner(std::move(setup));
  ControllerState state = sixteenWordScan();
  runner.runScan(state);  // opens the adapter
  for (auto _ : bench) {
    runner.runScan(state);
    benchmark::DoNotOptimize(state.inputImage);
  }
}
BENCHMARK(BM_BitBangHostWorkCannedSamples)->MinTime(0.05);

// The same with the chip model playing every byte on the simulated module (about 3.3 us of the
// figure is the module's own work on a plain scan).
void BM_BitBangHostWorkChipModel(benchmark::State& bench) {
  SimulatedModule module;
  auto runner = makeSimulatedBitBangRunner(module, ChipType::ft232r, nullptr, nullptr);
  ControllerState state = sixteenWordScan();
  runner->runScan(state);
  for (auto _ : bench) {
    runner->runScan(state);
    benchmark::DoNotOptimize(state.inputImage);
  }
}
BENCHMARK(BM_BitBangHostWorkChipModel)->MinTime(0.05);

}  // namespace
}  // namespace pellamorvint
