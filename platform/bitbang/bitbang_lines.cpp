#include "platform/bitbang/bitbang_lines.h"

#include <cstdlib>
#include <optional>

#include "iolink/scan_cycle.h"
#include "iolink/uart_lines.h"
#include "platform/bitbang/libftdi_chip.h"
#include "platform/serial/tty_sysfs.h"
#include "platform/simulator/simulated_module.h"

namespace pellamorvint {

namespace {

// The back-end's names in the self-test's report.
constexpr char chipModelName[] = "simulated module, by bit-bang through a chip model";
constexpr char bitBangName[] = "bit-bang";
constexpr char fallbackName[] = "serial";

// A port that passes every access on to whichever back-end scans now. The trace wraps it, so that
// one trace holds the bit-bang scans and the system-call scans of ports that are no FTDI adapter.
class SwitchedPort final : public PortAccess {
 public:
  void portWrite(std::uint16_t address, std::uint8_t value) override {
    target->portWrite(address, value);
  }
  std::uint8_t portRead(std::uint16_t address) override { return target->portRead(address); }
  PortAccess* target = nullptr;
};

// The system-call scan of a port that is no FTDI adapter. With a trace it goes through the trace:
// the switched port points at the serial lines while it runs, and back at the replay after it.
class FallbackScan final : public ScanRunner {
 public:
  FallbackScan(SerialPorts& serial, SwitchedPort& switched, std::optional<LineTrace>& trace,
               Pacer& pacer)
      : serial_(serial), switched_(switched), trace_(trace), pacer_(pacer) {}
  void runScan(ControllerState& state) override {
    serial_.beginScan();
    if (!trace_) return ScanCycle(state, serial_, pacer_);
    PortAccess* replay = switched_.target;
    switched_.target = &serial_;
    ScanCycle(state, *trace_, pacer_);
    switched_.target = replay;
  }
  std::string scanFault() const override { return serial_.scanFault(); }

 private:
  SerialPorts& serial_;
  SwitchedPort& switched_;
  std::optional<LineTrace>& trace_;
  Pacer& pacer_;
};

// Members are destroyed bottom up: the adapters are given back (the fallback's port released)
// while the serial ports still stand, and the runner, whose replay goes through the trace, before
// the trace.
class BitBangLines final : public LineBackEnd {
 public:
  // A chip model in front of the simulated module.
  BitBangLines(LineBackEndSetup setup, GuardianStarter guard)
      : module_(std::make_unique<SimulatedModule>()), hostPacer_(setup.pacer) {
    const char* log = std::getenv(chipModelLogVariable);
    BitBangScanRunner::Setup runner =
        simulatedBitBangSetup(*module_, chipModelType, SampleOrder::afterApplying, log ? log : "");
    runner.showMessage = setup.showMessage;
    runner.keepAlive = setup.keepAlive;
    runner.guard = std::move(guard);
    bitbang_ = std::make_unique<BitBangScanRunner>(std::move(runner));
    traceTheReplay(setup.trace);
  }

  // The real ports: the fallback scans those that are no FTDI adapter.
  BitBangLines(std::unique_ptr<SerialPorts> serial, BitBangScanRunner::Setup runner,
               LineBackEndSetup setup)
      : serial_(std::move(serial)), hostPacer_(setup.pacer) {
    fallback_.emplace(*serial_, switched_, trace_, setup.pacer);
    runner.fallback = &*fallback_;
    runner.releaseFallback = [this] { serial_->release(); };
    runner.showMessage = setup.showMessage;
    runner.keepAlive = setup.keepAlive;
    bitbang_ = std::make_unique<BitBangScanRunner>(std::move(runner));
    traceTheReplay(setup.trace);
  }

  void runScan(ControllerState& state) override { bitbang_->runScan(state); }
  std::string scanFault() const override { return bitbang_->scanFault(); }

  PortDescription describe(int comIndex) const override {
    if (!serial_) return {chipModelName, ""};
    return {bitbang_->bitBangs(comIndex) ? bitBangName : fallbackName,
            bitbang_->deviceOf(comIndex)};
  }

  // The real ports are named as the scan reaches each of them; the chip model stays one.
  void followName(MessageSink showName) override {
    if (serial_) return bitbang_->followPortInUse(std::move(showName));
    showName(chipModelName);
  }

  void release() override {
    bitbang_->release();
    if (serial_) serial_->release();
  }

  // The pass delay stays a sleep on the host.
  Pacer& pacer() override { return hostPacer_; }

  void restLinesFromSignalHandler() noexcept override {
    if (serial_) serial_->restLinesFromSignalHandler();
  }

 private:
  // The trace wraps the replay and takes the chip's clock, so that it shows the timing on the
  // wire.
  void traceTheReplay(RecordFile* trace) {
    switched_.target = &bitbang_->replayPort();
    if (!trace) return;
    trace_.emplace(switched_, *trace, [this] { return bitbang_->chipMicros(); });
    bitbang_->routeReplayThrough(&*trace_);
  }

  std::unique_ptr<SimulatedModule> module_;  // without real ports
  std::unique_ptr<SerialPorts> serial_;      // with them
  Pacer& hostPacer_;
  SwitchedPort switched_;
  std::optional<LineTrace> trace_;
  std::optional<FallbackScan> fallback_;
  std::unique_ptr<BitBangScanRunner> bitbang_;
};

}  // namespace

std::unique_ptr<LineBackEnd> makeChipModelLines(LineBackEndSetup setup, GuardianStarter guard) {
  return std::make_unique<BitBangLines>(std::move(setup), std::move(guard));
}

std::unique_ptr<LineBackEnd> makeBitBangLines(std::unique_ptr<SerialPorts> serial,
                                              BitBangScanRunner::Setup runner,
                                              LineBackEndSetup setup) {
  return std::make_unique<BitBangLines>(std::move(serial), std::move(runner), std::move(setup));
}

std::unique_ptr<LineBackEnd> makeBitBangLines(const ComDevices& given, LineBackEndSetup setup,
                                              GuardianStarter guard) {
  auto sysfs = std::make_shared<SystemSysfs>();
  const ComDevices devices = comDeviceNames(given, *sysfs);
  BitBangScanRunner::Setup runner;
  runner.plan = [sysfs, devices](int comIndex) {
    return planComPort(*sysfs, comIndex, devices[static_cast<std::size_t>(comIndex)]);
  };
  runner.makeChip = [](int) { return makeLibftdiChip(); };
  runner.guard = std::move(guard);
  auto serial = std::make_unique<SerialPorts>(given, setup.showMessage);
  return makeBitBangLines(std::move(serial), std::move(runner), std::move(setup));
}

ComPortPlan chipModelPlan(int comIndex, ChipType chip) {
  FtdiDescriptor descriptor;
  descriptor.vendor = ftdiVendorId;
  descriptor.product = chipFacts(chip).usbProduct;
  descriptor.serial = "MODEL" + std::to_string(comIndex + 1);
  ComPortPlan plan;
  plan.kind = ComPortPlan::Kind::bitBang;
  plan.target.comName = comPortName(comIndex);
  plan.target.deviceName = "chip model";
  aimAt(plan.target, descriptor);
  return plan;
}

BitBangScanRunner::Setup simulatedBitBangSetup(PortAccess& simulatedModule, ChipType chip,
                                               SampleOrder order, const std::string& logPath) {
  BitBangScanRunner::Setup setup;
  setup.plan = [chip](int comIndex) { return chipModelPlan(comIndex, chip); };
  setup.makeChip = [&simulatedModule, chip, order, logPath](int comIndex) {
    auto model = std::make_unique<ChipModel>(
        simulatedModule, PortBaseTable[static_cast<std::size_t>(comIndex)], chip, order);
    if (!logPath.empty()) model->logTo(logPath, "program");
    return model;
  };
  return setup;
}

std::unique_ptr<BitBangScanRunner> makeSimulatedBitBangRunner(
    PortAccess& simulatedModule, ChipType chip, MessageSink showMessage,
    BitBangScanRunner::KeepAlive keepAlive, SampleOrder order) {
  BitBangScanRunner::Setup setup = simulatedBitBangSetup(simulatedModule, chip, order, "");
  setup.showMessage = std::move(showMessage);
  setup.keepAlive = std::move(keepAlive);
  return std::make_unique<BitBangScanRunner>(std::move(setup));
}

}  // namespace pellamorvint
