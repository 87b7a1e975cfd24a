#include "platform/simulator/simulated_lines.h"

#include "iolink/scan_cycle.h"
#include "platform/simulator/modelled_pc.h"
#include "platform/simulator/simulated_module.h"

namespace pellamorvint {

namespace {

// The scan and the pass delay reach the module and the host's pacer through the modelled PC,
// whose clock the trace takes.
class SimulatedLines final : public LineBackEnd {
 public:
  explicit SimulatedLines(LineBackEndSetup setup)
      : pc_(module_, setup.pacer), traced_(pc_, setup.trace, [this] { return pc_.micros(); }) {}

  void runScan(ControllerState& state) override { ScanCycle(state, traced_.ports(), pc_); }
  PortDescription describe(int) const override { return {simulatedModuleName, ""}; }
  void followName(MessageSink showName) override { showName(simulatedModuleName); }
  void release() override {}
  Pacer& pacer() override { return pc_; }

 private:
  SimulatedModule module_;
  ModelledPc pc_;
  TracedLines traced_;
};

}  // namespace

std::unique_ptr<LineBackEnd> makeSimulatedLines(LineBackEndSetup setup) {
  return std::make_unique<SimulatedLines>(std::move(setup));
}

}  // namespace pellamorvint
