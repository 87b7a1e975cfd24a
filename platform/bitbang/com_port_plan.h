#pragma once
// What drives one COM port under --bitbang, decided from its device and sysfs before anything
// is opened.
//
// Supports:
//  - A tty on an FTDI adapter (vendor 0403) whose chip can drive the module: bit-bang, on the
//    adapter opened as usb_lookup.h names it.
//  - A tty on anything else: the serial system calls, said once.
//  - A chip that cannot drive the module (chip_verdict.h): refused, said once, inputs read FFh.
//  - A tty that is not there (yet): left to the serial system calls, which say so; the runner
//    asks again about once a second.
//  - ftdi:DESCRIPTOR: bit-bang with no tty needed; where the adapter is plugged in, a chip that
//    cannot drive the module is refused before it is opened. A malformed one is refused.
// Does not support:
//  - Adapters with their own vendor id (FTDI chips reprogrammed to another vendor) behind a tty:
//    they read as no FTDI adapter; name them with ftdi:i:VID:PID.

#include <string>

#include "platform/bitbang/bitbang_adapter.h"
#include "platform/bitbang/ftdi_descriptor.h"
#include "platform/serial/tty_sysfs.h"

namespace pellamorvint {

struct ComPortPlan {
  enum class Kind {
    bitBang,      // an FTDI adapter: target says which
    systemCalls,  // not FTDI: the serial system calls, one per line change
    refused,      // FTDI, but it cannot drive the module: inputs read FFh
    absent,       // no such tty (yet): the serial system calls report it; looked up again later
  };
  Kind kind = Kind::absent;
  AdapterTarget target;
  std::string message;  // why not bit-bang, said once when the scan first reaches the port
};

// Points target at the adapter the descriptor names: its open string, its interface, and the
// descriptor as messages show it, without the interface (which they name apart).
void aimAt(AdapterTarget& target, FtdiDescriptor descriptor);

// comIndex: 0 to 3; device: the tty or "ftdi:..." of that COM port.
ComPortPlan planComPort(SysfsTree& sysfs, int comIndex, const std::string& device);

}  // namespace pellamorvint
