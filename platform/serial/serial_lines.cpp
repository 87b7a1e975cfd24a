#include "platform/serial/serial_lines.h"

#include "iolink/scan_cycle.h"

namespace pellamorvint {

namespace {

// The trace takes the steady clock: the real time of each access, which on a serial port is the
// time the system call took.
class SerialLines final : public LineBackEnd {
 public:
  SerialLines(std::unique_ptr<SerialPorts> ports, LineBackEndSetup setup)
      : ports_(std::move(ports)), traced_(*ports_, setup.trace), pacer_(setup.pacer) {}

  void runScan(ControllerState& state) override {
    // The ports learn where each scan begins: a failed access fails the rest of its scan.
    ports_->beginScan();
    ScanCycle(state, traced_.ports(), pacer_);
  }
  PortDescription describe(int comIndex) const override {
    return {serialBackEndName, ports_->deviceOf(comIndex)};
  }
  void followName(MessageSink showName) override { ports_->followPortInUse(std::move(showName)); }
  std::string scanFault() const override { return ports_->scanFault(); }
  void release() override { ports_->release(); }
  Pacer& pacer() override { return pacer_; }
  void restLinesFromSignalHandler() noexcept override { ports_->restLinesFromSignalHandler(); }

 private:
  std::unique_ptr<SerialPorts> ports_;
  TracedLines traced_;
  Pacer& pacer_;
};

}  // namespace

std::unique_ptr<LineBackEnd> makeSerialLines(std::unique_ptr<SerialPorts> ports,
                                             LineBackEndSetup setup) {
  return std::make_unique<SerialLines>(std::move(ports), std::move(setup));
}

std::unique_ptr<LineBackEnd> makeSerialLines(const ComDevices& devices, LineBackEndSetup setup) {
  auto ports = std::make_unique<SerialPorts>(devices, setup.showMessage);
  return makeSerialLines(std::move(ports), std::move(setup));
}

}  // namespace pellamorvint
