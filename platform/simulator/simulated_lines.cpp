#include "platform/simulator/simulated_lines.h"

#include <optional>
#include <string>

#include "iolink/scan_cycle.h"
#include "iolink/uart_lines.h"
#include "platform/simulator/modelled_pc.h"
#include "platform/simulator/simulated_module.h"

namespace pellamorvint {

namespace {

// What the scan's lines reach on COM port comIndex: the module on its own port, nothing on the
// others, where every input reads 0. Said so that those zeros are not taken for a module's.
std::string nameOnPort(int comIndex) {
  if (comIndex == simulatedModuleComIndex) return simulatedModuleName;
  return "no module on " + comPortName(comIndex) + " (the " + simulatedModuleName + " is on " +
         comPortName(simulatedModuleComIndex) + ")";
}

// Passes every access on to the module and tells, as the serial ports do, when the scan moves to
// another COM port (the C key).
class PortFollower final : public PortAccess {
 public:
  explicit PortFollower(PortAccess& lines) : lines_(lines) {}

  void portWrite(std::uint16_t address, std::uint8_t value) override {
    follow(address);
    lines_.portWrite(address, value);
  }
  std::uint8_t portRead(std::uint16_t address) override {
    follow(address);
    return lines_.portRead(address);
  }

  // Names the port that the first scan reaches (the start value, COM1 unless --port says
  // otherwise), and each port the scan moves to from then on.
  void followName(MessageSink showName) { showName_ = std::move(showName); }

 private:
  void follow(std::uint16_t address) {
    const std::optional<UartRegister> reached = uartRegisterAt(address);
    if (!reached || reached->comIndex == comIndex_) return;
    comIndex_ = reached->comIndex;
    if (showName_) showName_(nameOnPort(comIndex_));
  }

  PortAccess& lines_;
  MessageSink showName_;
  int comIndex_ = -1;  // the port the scan last reached, none before the first scan
};

// The scan and the pass delay reach the module and the host's pacer through the modelled PC,
// whose clock the trace takes.
class SimulatedLines final : public LineBackEnd {
 public:
  explicit SimulatedLines(LineBackEndSetup setup)
      : pc_(follower_, setup.pacer), traced_(pc_, setup.trace, [this] { return pc_.micros(); }) {}

  void runScan(ControllerState& state) override { ScanCycle(state, traced_.ports(), pc_); }
  PortDescription describe(int) const override { return {simulatedModuleName, ""}; }
  void followName(MessageSink showName) override { follower_.followName(std::move(showName)); }
  void release() override {}
  Pacer& pacer() override { return pc_; }

 private:
  SimulatedModule module_;
  PortFollower follower_{module_};
  ModelledPc pc_;
  TracedLines traced_;
};

}  // namespace

std::unique_ptr<LineBackEnd> makeSimulatedLines(LineBackEndSetup setup) {
  return std::make_unique<SimulatedLines>(std::move(setup));
}

}  // namespace pellamorvint
