#pragma once
// How the main cycle runs its scan of a pass. The scan cycle itself never changes; what differs
// between line back-ends is how its accesses reach the wire:
//  - directly, one access at a time, for the simulated module and the serial lines' system
//    calls (DirectScanRunner below);
//  - recorded, sent to an FTDI chip as one stream of pin states, and replayed against the
//    chip's samples, for bit-bang (platform/bitbang/).
// app/ chooses the runner with the line back-end.

#include <string>

#include "iolink/port_access.h"
#include "model/busy_delay.h"
#include "model/controller_state.h"

namespace pellamorvint {

class ScanRunner {
 public:
  virtual ~ScanRunner() = default;
  // Called once per pass, after the key commands: exchanges the whole I/O image with the
  // module and leaves the inputs read in state.
  virtual void runScan(ControllerState& state) = 0;
  // Why the last scan did not reach the module, as the message line said it (a port that
  // cannot be opened or that failed, an adapter's USB fault, a chip that cannot bit-bang), or
  // empty when it did. Its reads then gave FFh, which must not pass for the module's inputs.
  virtual std::string scanFault() const { return {}; }
};

// The scan's accesses go to the port back-end as they are made, and its strobes wait on the
// pacer.
class DirectScanRunner final : public ScanRunner {
 public:
  DirectScanRunner(PortAccess& ports, Pacer& pacer) : ports_(ports), pacer_(pacer) {}
  void runScan(ControllerState& state) override;

 private:
  PortAccess& ports_;
  Pacer& pacer_;
};

}  // namespace pellamorvint
