#pragma once
// The real serial lines as the run's line back-end (--serial, --comN): the UART registers of
// COM1 to COM4 played on each port's own modem-control, break and status calls (serial_ports.h),
// one access at a time, through the trace when one was asked for.

#include <memory>

#include "iolink/line_back_end.h"
#include "platform/serial/serial_ports.h"

namespace pellamorvint {

// The serial ports' name in the self-test's report.
inline constexpr char serialBackEndName[] = "serial";

// On the ports given. Opens nothing yet: a port is opened when the scan first reaches it.
std::unique_ptr<LineBackEnd> makeSerialLines(std::unique_ptr<SerialPorts> ports,
                                             LineBackEndSetup setup);
// On this machine's ports: devices given as for SerialPorts.
std::unique_ptr<LineBackEnd> makeSerialLines(const ComDevices& devices, LineBackEndSetup setup);

}  // namespace pellamorvint
