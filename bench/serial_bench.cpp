// The cost of the serial back-end's accesses. On the hot path each register access is one ioctl
// on the tty; the kernel entry and the tty layer are measured here on a pseudo-terminal (openpty),
// which takes TIOCSBRK and TIOCCBRK like a serial port but has no driver behind them (and answers
// the modem-line calls with ENOTTY after the same tty lookup). A motherboard UART adds its
// register access (an I/O bus cycle of about a microsecond) to each call; a USB adapter adds a
// USB control transfer of about a millisecond. The back-end's own work per scan is measured on
// system calls that do nothing.

#include <benchmark/benchmark.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cstdint>

#include "iolink/scan_cycle.h"
#include "model/busy_delay.h"
#include "model/controller_state.h"
#include "platform/serial/serial_ports.h"
#include "tests/support/no_wait_pacer.h"

namespace pellamorvint {
namespace {

class PseudoTerminal {
 public:
  PseudoTerminal() { ok_ = openpty(&controller_, &tty_, nullptr, nullptr, nullptr) == 0; }
  ~PseudoTerminal() {
    if (!ok_) return;
    close(tty_);
    close(controller_);
  }
  bool ok() const { return ok_; }
  int tty() const { return tty_; }

 private:
  bool ok_ = false;
  int controller_ = -1;
  int tty_ = -1;
};

// Two calls per iteration: items per second is calls per second.
void BM_PtyBreakOnOff(benchmark::State& bench) {
  PseudoTerminal pty;
  if (!pty.ok()) return bench.SkipWithError("openpty failed");
  for (auto _ : bench) {
    benchmark::DoNotOptimize(ioctl(pty.tty(), TIOCSBRK, 0));
    benchmark::DoNotOptimize(ioctl(pty.tty(), TIOCCBRK, 0));
  }
  bench.SetItemsProcessed(bench.iterations() * 2);
}
BENCHMARK(BM_PtyBreakOnOff);

void BM_PtyModemStatusRead(benchmark::State& bench) {
  PseudoTerminal pty;
  if (!pty.ok()) return bench.SkipWithError("openpty failed");
  int lines = 0;
  for (auto _ : bench) benchmark::DoNotOptimize(ioctl(pty.tty(), TIOCMGET, &lines));
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_PtyModemStatusRead);

void BM_PtyModemControlWrite(benchmark::State& bench) {
  PseudoTerminal pty;
  if (!pty.ok()) return bench.SkipWithError("openpty failed");
  int lines = TIOCM_DTR;
  for (auto _ : bench) benchmark::DoNotOptimize(ioctl(pty.tty(), TIOCMSET, &lines));
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_PtyModemControlWrite);

class NoSystemCalls final : public SerialSystem {
 public:
  OpenResult open(const std::string&) override { return {3, OpenProblem::none, "", ""}; }
  int lineCall(int, LineCall, unsigned& lines) override {
    ++calls;
    benchmark::DoNotOptimize(lines);
    return 0;
  }
  void close(int) override {}
  std::uint64_t calls = 0;
};

using testing::NoWaitPacer;

// A 16-word scan through the back-end with every system call left out, so the figure is the
// back-end's own decoding and bookkeeping. The output bits alternate, so every line control
// write changes the data line (the most calls a scan can make: 290 + 128 + 257). The counter
// "calls" is the number of system calls one scan makes.
void BM_SerialBackEndSixteenWordScan(benchmark::State& bench) {
  NoSystemCalls system;
  SerialPorts ports(system, {"a", "b", "c", "d"}, nullptr,
                    [] { return std::chrono::steady_clock::time_point{}; });
  ControllerState state;
  state.portBase = 0x3F8;
  state.highestWord = 15;
  for (int word = 0; word < wordCount; ++word) {
    for (int bit = 0; bit < bitsPerWord; ++bit) state.outputImage[word][bit] = bit & 1;
  }
  NoWaitPacer pacer;
  ScanCycle(state, ports, pacer);  // opens the port
  system.calls = 0;
  for (auto _ : bench) {
    ScanCycle(state, ports, pacer);
    benchmark::DoNotOptimize(state.inputImage);
  }
  bench.counters["calls"] =
      benchmark::Counter(static_cast<double>(system.calls), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SerialBackEndSixteenWordScan);

}  // namespace
}  // namespace pellamorvint
