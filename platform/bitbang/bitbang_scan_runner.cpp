#include "platform/bitbang/bitbang_scan_runner.h"

#include <algorithm>
#include <optional>

#include "iolink/line_trace.h"
#include "iolink/scan_cycle.h"
#include "iolink/uart_lines.h"
#include "platform/serial/port_retry.h"

namespace pellamorvint {

namespace {

// The COM port whose UART is at portBase, or -1.
int comAt(int portBase) {
  const std::optional<UartRegister> reached = uartRegisterAt(static_cast<std::uint16_t>(portBase));
  return reached && reached->offset == 0 ? reached->comIndex : -1;
}

}  // namespace

BitBangScanRunner::BitBangScanRunner(Setup setup) : setup_(std::move(setup)) {
  if (!setup_.micros) setup_.micros = LineTrace::steadyMicros;
}

BitBangScanRunner::~BitBangScanRunner() {
  release();
}

void BitBangScanRunner::say(const std::string& message) {
  if (setup_.showMessage && !message.empty()) setup_.showMessage(message);
}

bool BitBangScanRunner::bitBangs(int comIndex) const {
  return ports_.at(static_cast<std::size_t>(comIndex)).plan.kind == ComPortPlan::Kind::bitBang;
}

std::string BitBangScanRunner::deviceOf(int comIndex) const {
  return ports_.at(static_cast<std::size_t>(comIndex)).plan.target.deviceName;
}

void BitBangScanRunner::namePortInUse(const ComPort& port, int comIndex) {
  if (!showPortInUse_ || comIndex == namedCom_) return;
  namedCom_ = comIndex;
  const ComPortPlan& plan = port.plan;
  std::string name = plan.target.comName;
  if (!plan.target.deviceName.empty()) name += " on " + plan.target.deviceName;
  if (plan.kind == ComPortPlan::Kind::bitBang) name += " by bit-bang";
  showPortInUse_(name);
}

void BitBangScanRunner::runScan(ControllerState& state) {
  scanFault_.clear();
  const int comIndex = comAt(state.portBase);
  if (comIndex != activeCom_) {
    leave(activeCom_);
    activeCom_ = comIndex;
  }
  if (comIndex < 0) {
    scanThroughChip(state, nullptr, noPortLines_);
    return;
  }

  ComPort& port = ports_[static_cast<std::size_t>(comIndex)];
  updatePlan(port, comIndex);
  namePortInUse(port, comIndex);
  // Why a port does not bit-bang is said once, when the scan first reaches it.
  if (port.plan.kind != ComPortPlan::Kind::bitBang && !port.announced) say(port.plan.message);
  port.announced = true;
  switch (port.plan.kind) {
    case ComPortPlan::Kind::bitBang: {
      BitBangAdapter& adapter = adapterOf(port, comIndex);
      if (!scanThroughChip(state, &adapter, port.lines)) scanFault_ = adapter.fault();
      return;
    }
    case ComPortPlan::Kind::systemCalls:
    case ComPortPlan::Kind::absent:
      if (!setup_.fallback) break;
      fallbackHoldsPort_ = true;
      setup_.fallback->runScan(state);
      scanFault_ = setup_.fallback->scanFault();
      return;
    case ComPortPlan::Kind::refused:
      break;
  }
  scanThroughChip(state, nullptr, port.lines);
  scanFault_ = port.plan.message.empty()
                   ? port.plan.target.comName + " (" + port.plan.target.deviceName + "): not found"
                   : port.plan.message;
}

void BitBangScanRunner::updatePlan(ComPort& port, int comIndex) {
  if (port.plannedAt) {
    // A tty that is not there may be plugged in later: look again now and then.
    if (port.plan.kind != ComPortPlan::Kind::absent) return;
    if (setup_.clock() - *port.plannedAt < portRetryInterval) return;
  }
  ComPortPlan plan = setup_.plan(comIndex);
  if (port.plannedAt && plan.kind != port.plan.kind) {
    port.announced = false;                     // a tty plugged in: say what it turned out to be
    if (namedCom_ == comIndex) namedCom_ = -1;  // and name it anew on the screen
    releaseFallbackPort();
  }
  port.plan = std::move(plan);
  port.plannedAt = setup_.clock();
}

BitBangAdapter& BitBangScanRunner::adapterOf(ComPort& port, int comIndex) {
  if (!port.adapter) {
    port.chip = setup_.makeChip(comIndex);
    port.adapter =
        std::make_unique<BitBangAdapter>(*port.chip, port.plan.target, setup_.showMessage,
                                         setup_.keepAlive, setup_.clock, setup_.guard);
  }
  return *port.adapter;
}

bool BitBangScanRunner::scanThroughChip(ControllerState& state, BitBangAdapter* adapter,
                                        OutputRegisters& lines) {
  // The record: on a copy, so that its placeholder reads never reach the state.
  recorder_.begin(state.portBase, lines);
  recordState_ = state;
  ScanCycle(recordState_, recorder_, recorder_);
  const std::vector<std::uint8_t>& pins = recorder_.bytes();

  const std::uint64_t start = std::max(setup_.micros(), wireEndMicros_);
  const bool exchanged = adapter && adapter->exchange(pins, samples_);

  // The replay: every status read answered from its byte's sample, or FFh for the whole scan
  // where the exchange failed.
  replayer_.begin(
      state.portBase, lines, pins,
      exchanged ? std::span<const std::uint8_t>(samples_) : std::span<const std::uint8_t>());
  scanStartMicros_ = start;
  replaying_ = true;
  struct ReplayEnd {
    bool& replaying;
    ~ReplayEnd() { replaying = false; }
  } replayEnd{replaying_};
  ScanCycle(state, replayTarget_ ? *replayTarget_ : replayer_, replayer_);
  replayer_.finish();
  lines = replayer_.lines();
  // Only bytes that went out take time on the wire.
  if (exchanged) {
    wireEndMicros_ = start + pins.size() * static_cast<std::uint64_t>(iterationMicros.count());
  }
  return exchanged;
}

std::uint64_t BitBangScanRunner::chipMicros() const {
  if (replaying_) {
    return scanStartMicros_ +
           replayer_.currentByte() * static_cast<std::uint64_t>(iterationMicros.count());
  }
  return std::max(setup_.micros(), wireEndMicros_);
}

void BitBangScanRunner::leave(int comIndex) {
  if (comIndex < 0) return;
  ComPort& port = ports_[static_cast<std::size_t>(comIndex)];
  if (port.adapter) port.adapter->release();
  // The adapter's latch rests now, and so do the lines of the next scan on this port.
  port.lines = OutputRegisters{};
  releaseFallbackPort();
}

void BitBangScanRunner::releaseFallbackPort() {
  if (!fallbackHoldsPort_) return;
  fallbackHoldsPort_ = false;
  if (setup_.releaseFallback) setup_.releaseFallback();
}

void BitBangScanRunner::release() {
  for (ComPort& port : ports_) {
    if (port.adapter) port.adapter->release();
    port.lines = OutputRegisters{};
  }
  releaseFallbackPort();
  activeCom_ = -1;
}

}  // namespace pellamorvint
