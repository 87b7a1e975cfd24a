#pragma once
// One exchange of the whole I/O image with the module over the serial port's handshake lines.

#include "controller/busy_delay.h"
#include "controller/controller_state.h"
#include "iolink/port_access.h"

namespace pellamorvint {

void ScanCycle(ControllerState& state, PortAccess& ports, Pacer& pacer);

}  // namespace pellamorvint
