#include "iolink/scan_cycle.h"

namespace pellamorvint {

// Placeholder until the scan is written: a pass exchanges nothing.
void ScanCycle(ControllerState&, PortAccess&, Pacer&) {}

}  // namespace pellamorvint
