#pragma once
// One exchange of the whole I/O image with the module over the serial port's handshake lines.

#include "iolink/port_access.h"
#include "model/busy_delay.h"
#include "model/controller_state.h"

namespace pellamorvint {

void ScanCycle(ControllerState& state, PortAccess& ports, Pacer& pacer);

}  // namespace pellamorvint
