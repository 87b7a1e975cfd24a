#include "platform/bitbang/bitbang_scan_runner.h"

#include <algorithm>
#include <optional>

#include "iolink/line_trace.h"
#include "iolink/scan_cycle.h"
#include "iolink/uart_lines.h"
#include "platform/bitbang/libftdi_chip.h"
#include "platform/serial/port_retry.h"
#include "platform/serial/tty_sysfs.h"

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

bool BitBangScanRunner::bitBangs(int com) const {
  return ports_.at(static_cast<std::size_t>(com)).plan.kind == ComPortPlan::Kind::bitBang;
}

std::string BitBangScanRunner::deviceOf(int com) const {
  return ports_.at(static_cast<std::size_t>(com)).plan.target.deviceName;
}

void BitBangScanRunner::namePortInUse(const ComPort& port, int com) {
  if (!showPortInUse_ || com == namedCom_) return;
  namedCom_ = com;
  const ComPortPlan& plan = port.plan;
  std::string name = plan.target.comName;
  if (!plan.target.deviceName.empty()) name += " on " + plan.target.deviceName;
  if (plan.kind == ComPortPlan::Kind::bitBang) name += " by bit-bang";
  showPortInUse_(name);
}

void BitBangScanRunner::runScan(ControllerState& state) {
  const int com = comAt(state.portBase);
  if (com != activeCom_) {
    leave(activeCom_);
    activeCom_ = com;
  }
  if (com < 0) return scanThroughChip(state, nullptr, noPortLines_);

  ComPort& port = ports_[static_cast<std::size_t>(com)];
  updatePlan(port, com);
  namePortInUse(port, com);
  // Why a port does not bit-bang is said once, when the scan first reaches it.
  if (port.plan.kind != ComPortPlan::Kind::bitBang && !port.announced) say(port.plan.message);
  port.announced = true;
  switch (port.plan.kind) {
    case ComPortPlan::Kind::bitBang:
      return scanThroughChip(state, &adapterOf(port, com), port.lines);
    case ComPortPlan::Kind::systemCalls:
    case ComPortPlan::Kind::absent:
      if (!setup_.fallback) break;
      fallbackHoldsPort_ = true;
      return setup_.fallback->runScan(state);
    case ComPortPlan::Kind::refused:
      break;
  }
  scanThroughChip(state, nullptr, port.lines);
}

void BitBangScanRunner::updatePlan(ComPort& port, int com) {
  if (port.plannedAt) {
    // A tty that is not there may be plugged in later: look again now and then.
    if (port.plan.kind != ComPortPlan::Kind::absent) return;
    if (setup_.clock() - *port.plannedAt < portRetryInterval) return;
  }
  ComPortPlan plan = setup_.plan(com);
  if (port.plannedAt && plan.kind != port.plan.kind) {
    port.announced = false;                // a tty plugged in: say what it turned out to be
    if (namedCom_ == com) namedCom_ = -1;  // and name it anew on the screen
    releaseFallbackPort();
  }
  port.plan = std::move(plan);
  port.plannedAt = setup_.clock();
}

BitBangAdapter& BitBangScanRunner::adapterOf(ComPort& port, int com) {
  if (!port.adapter) {
    port.chip = setup_.makeChip(com);
    port.adapter = std::make_unique<BitBangAdapter>(
        *port.chip, port.plan.target, setup_.showMessage, setup_.keepAlive, setup_.clock);
  }
  return *port.adapter;
}

void BitBangScanRunner::scanThroughChip(ControllerState& state, BitBangAdapter* adapter,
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
}

std::uint64_t BitBangScanRunner::chipMicros() const {
  if (replaying_) {
    return scanStartMicros_ +
           replayer_.currentByte() * static_cast<std::uint64_t>(iterationMicros.count());
  }
  return std::max(setup_.micros(), wireEndMicros_);
}

void BitBangScanRunner::leave(int com) {
  if (com < 0) return;
  ComPort& port = ports_[static_cast<std::size_t>(com)];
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

ComPortPlan chipModelPlan(int com, ChipType chip) {
  FtdiDescriptor descriptor;
  descriptor.vendor = ftdiVendorId;
  descriptor.product = chipFacts(chip).usbProduct;
  descriptor.serial = "MODEL" + std::to_string(com + 1);
  ComPortPlan plan;
  plan.kind = ComPortPlan::Kind::bitBang;
  plan.target.comName = comPortName(com);
  plan.target.deviceName = "chip model";
  aimAt(plan.target, descriptor);
  return plan;
}

std::unique_ptr<BitBangScanRunner> makeSimulatedBitBangRunner(
    PortAccess& simulatedModule, ChipType chip, MessageSink showMessage,
    BitBangScanRunner::KeepAlive keepAlive, SampleOrder order) {
  BitBangScanRunner::Setup setup;
  setup.plan = [chip](int com) { return chipModelPlan(com, chip); };
  setup.makeChip = [&simulatedModule, chip, order](int com) {
    return std::make_unique<ChipModel>(simulatedModule,
                                       PortBaseTable[static_cast<std::size_t>(com)], chip, order);
  };
  setup.showMessage = std::move(showMessage);
  setup.keepAlive = std::move(keepAlive);
  return std::make_unique<BitBangScanRunner>(std::move(setup));
}

std::unique_ptr<BitBangScanRunner> makeHardwareBitBangRunner(
    const std::array<std::string, 4>& given, ScanRunner& fallback,
    std::function<void()> releaseFallback, MessageSink showMessage,
    BitBangScanRunner::KeepAlive keepAlive) {
  auto sysfs = std::make_shared<SystemSysfs>();
  const std::array<std::string, 4> devices = comDeviceNames(given, *sysfs);
  BitBangScanRunner::Setup setup;
  setup.plan = [sysfs, devices](int com) {
    return planComPort(*sysfs, com, devices[static_cast<std::size_t>(com)]);
  };
  setup.makeChip = [](int) { return makeLibftdiChip(); };
  setup.fallback = &fallback;
  setup.releaseFallback = std::move(releaseFallback);
  setup.showMessage = std::move(showMessage);
  setup.keepAlive = std::move(keepAlive);
  return std::make_unique<BitBangScanRunner>(std::move(setup));
}

}  // namespace pellamorvint
