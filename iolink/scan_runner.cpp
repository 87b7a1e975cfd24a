/*
 * Runs the scan cycle to its end within the call, on ports and a pacer that must outlive the
 * runner.
 */
#include "iolink/scan_runner.h"

#include "iolink/scan_cycle.h"

namespace pellamorvint {

void DirectScanRunner::runScan(ControllerState& state) {
  ScanCycle(state, ports_, pacer_);
}

}  // namespace pellamorvint
