#include "platform/simulator/simulated_lines.h"

#include "iolink/scan_cycle.h"
#include "platform/simulator/simulated_module.h"

namespace pellamorvint {

namespace {

class SimulatedLines final : public LineBackEnd {
 public:
  explicit SimulatedLines(LineBackEndSetup setup)
      : traced_(module_, std::move(setup.trace), setup.showMessage), pacer_(setup.pacer) {}

  void runScan(ControllerState& state) override { ScanCycle(state, traced_.ports(), pacer_); }
  PortDescription describe(int) const override { return {simulatedModuleName, ""}; }
  void followName(MessageSink showName) override { showName(simulatedModuleName); }
  void release() override {}
  bool finishTrace() override { return traced_.finish(); }

 private:
  SimulatedModule module_;
  TracedLines traced_;
  Pacer& pacer_;
};

}  // namespace

std::unique_ptr<LineBackEnd> makeSimulatedLines(LineBackEndSetup setup) {
  return std::make_unique<SimulatedLines>(std::move(setup));
}

}  // namespace pellamorvint
