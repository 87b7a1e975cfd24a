#pragma once
// The scan of each pass on FTDI adapters in synchronous bit-bang mode (--bitbang): the scan is
// recorded, streamed through the adapter of the scanned COM port in one exchange, and replayed
// against the chip's samples (scan_recording.h).
//
// Supports:
//  - Per pass: the record runs on a copy of the state, so its placeholders never reach the real
//    state; the exchange goes through the adapter of the COM port at state.portBase; the replay
//    fills the real state. A trace wraps the replay only and takes the chip's clock, so it
//    shows the timing on the wire: the scan's start plus the byte index times 10 us.
//  - One adapter per COM port, opened when the scan first reaches it, given back at rest when
//    the scan moves to another port (C key) and at the end.
//  - COM ports whose device is no FTDI adapter: their scans go to the fallback runner (the
//    serial system calls), said once per port; when the scan moves away from such a port, the
//    fallback's port is released.
//  - A COM port whose adapter cannot drive the module (FT230X, FT234XD, older chips): said once,
//    its inputs read FFh.
// A trace of the fallback's scans wraps the fallback's own port (bitbang_lines.cpp does both).

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "iolink/port_access.h"
#include "iolink/scan_runner.h"
#include "model/controller_state.h"
#include "output/message_sink.h"
#include "platform/bitbang/bitbang_adapter.h"
#include "platform/bitbang/com_port_plan.h"
#include "platform/bitbang/ftdi_chip.h"
#include "platform/bitbang/scan_recording.h"

namespace pellamorvint {

class BitBangScanRunner final : public ScanRunner {
 public:
  using KeepAlive = BitBangAdapter::KeepAlive;
  using Clock = BitBangAdapter::Clock;
  using MicrosClock = std::function<std::uint64_t()>;

  // What stands behind the COM ports, and the clocks.
  struct Setup {
    // What COM port comIndex (0-3) is: asked when the scan first reaches it, and about once a
    // second while its tty is absent.
    std::function<ComPortPlan(int comIndex)> plan;
    // The chip of COM port comIndex, asked for once, when its adapter is first needed.
    std::function<std::unique_ptr<FtdiChip>(int comIndex)> makeChip;
    // The scans of ports that are no FTDI adapter; without one, those read FFh.
    ScanRunner* fallback = nullptr;
    std::function<void()> releaseFallback;
    MessageSink showMessage;
    KeepAlive keepAlive;    // called between chunks of a long exchange
    GuardianStarter guard;  // the guardian of each adapter in bit-bang mode; none without
    Clock clock = std::chrono::steady_clock::now;
    MicrosClock micros;  // the host's steady clock in microseconds; default: LineTrace's
  };

  explicit BitBangScanRunner(Setup setup);
  // Leaves the lines at rest, as release() does.
  ~BitBangScanRunner() override;
  BitBangScanRunner(const BitBangScanRunner&) = delete;
  BitBangScanRunner& operator=(const BitBangScanRunner&) = delete;

  void runScan(ControllerState& state) override;
  // The adapter's fault, the fallback's, or why the port does not bit-bang, when the last scan
  // did not reach the module.
  std::string scanFault() const override { return scanFault_; }

  // The replay of every bit-bang scan, for a trace to wrap.
  PortAccess& replayPort() { return replayer_; }
  // From now on the replay goes through wrapper, which passes each access on to replayPort();
  // nullptr: straight to the replayer again. The wrapper must stay until then.
  void routeReplayThrough(PortAccess* wrapper) { replayTarget_ = wrapper; }
  // Microseconds on the chip's clock, for LineTrace's MicrosClock: during a replay, the scan's
  // start plus the index of the latest access's byte times 10 us; between scans the host's
  // clock, never earlier than the end of the last scan on the wire.
  std::uint64_t chipMicros() const;

  // What drives COM port comIndex (0-3) as far as the scans have found: true for bit-bang, and the
  // device ("/dev/ttyUSB0", "ftdi:s:..."), empty before a scan has reached the port.
  bool bitBangs(int comIndex) const;
  std::string deviceOf(int comIndex) const;

  // Told the COM port in use and what drives it ("COM1 on /dev/ttyUSB0 by bit-bang") each time
  // the scan reaches another port, so that the screen can name it.
  void followPortInUse(MessageSink showName) { showPortInUse_ = std::move(showName); }

  // Every adapter at rest, bit-bang mode off, its interface back with the kernel's driver;
  // the fallback's port released. A later scan opens them again.
  void release();

 private:
  struct ComPort {
    std::optional<std::chrono::steady_clock::time_point> plannedAt;  // none before the first plan
    ComPortPlan plan;
    bool announced = false;
    std::unique_ptr<FtdiChip> chip;
    std::unique_ptr<BitBangAdapter> adapter;  // after chip: goes first
    OutputRegisters lines;                    // as the last scan left them
  };

  void updatePlan(ComPort& port, int comIndex);
  BitBangAdapter& adapterOf(ComPort& port, int comIndex);
  // False when the exchange did not reach the chip (also without an adapter): the reads gave FFh.
  bool scanThroughChip(ControllerState& state, BitBangAdapter* adapter, OutputRegisters& lines);
  void leave(int comIndex);
  void releaseFallbackPort();
  void say(const std::string& message);
  void namePortInUse(const ComPort& port, int comIndex);

  Setup setup_;
  std::array<ComPort, 4> ports_;
  int activeCom_ = -1;
  std::string scanFault_;
  int namedCom_ = -1;
  MessageSink showPortInUse_;
  bool fallbackHoldsPort_ = false;
  OutputRegisters noPortLines_;  // for a port base of no COM port

  ScanRecorder recorder_;
  ScanReplayer replayer_;
  PortAccess* replayTarget_ = nullptr;
  ControllerState recordState_;
  std::vector<std::uint8_t> samples_;
  bool replaying_ = false;
  std::uint64_t scanStartMicros_ = 0;
  std::uint64_t wireEndMicros_ = 0;
};

}  // namespace pellamorvint
