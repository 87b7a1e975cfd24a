#pragma once
// --list-ports: every serial port the system knows, with what is known of it and what it cannot
// do for the module. Listing opens no port: everything comes from sysfs (libserialport's own
// sp_list_ports would open each motherboard UART to probe it, and opening raises DTR and RTS).

#include <array>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/serial/tty_sysfs.h"

namespace pellamorvint {

struct PortFacts {
  TtyFacts tty;
  bool usb = false;
  std::string description;  // the system's name for the port
  std::string manufacturer;
  std::string product;
  int usbVendor = -1;  // USB ids, -1 where unknown
  int usbProduct = -1;
  std::string note;  // another line back-end's word on the port (bit-bang), empty if none
};

// The known limits of this adapter for the module's lines, one sentence each.
std::vector<std::string> adapterWarnings(const PortFacts& port);

// Everything known of one tty: sysfs, and libserialport for the USB facts (which it reads from
// sysfs as well; it opens nothing for them).
PortFacts describePort(SysfsTree& sysfs, const std::string& ttyName);

// comMarks: what an open of each COM port's device would meet (comPortMark), empty where it
// looks usable.
void writePortList(std::ostream& out, const std::vector<PortFacts>& ports,
                   const std::array<std::string, 4>& comDevices,
                   const std::array<std::string, 4>& comMarks = {});

// Another line back-end's one-line note on a tty, read from sysfs; empty for none.
using PortNote = std::function<std::string(SysfsTree& sysfs, const std::string& ttyName)>;

// The whole listing for this machine; given as for SerialPorts.
void listSerialPorts(std::ostream& out, const std::array<std::string, 4>& given,
                     const PortNote& note = nullptr);

}  // namespace pellamorvint
