#pragma once
// What can be told of a device before it is opened as the module's port: whether it is there,
// whether it is a serial port at all, and whether it is one the program must leave alone. The
// open makes these checks first, and --list-ports makes the same ones to mark each COM port, so
// that the listing says what an open would meet, without opening anything.

#include <string>

#include "platform/serial/device_nodes.h"
#include "platform/serial/serial_system.h"
#include "platform/serial/tty_sysfs.h"

namespace pellamorvint {

struct PortCheck {
  OpenProblem problem = OpenProblem::none;  // none: it may be opened
  std::string cause;                        // otherwise: why not, in the system's words or ours
  std::string path;                         // the node, every link followed: /dev/ttyUSB0
  std::string ttyName;                      // its name in sysfs: ttyUSB0
};

PortCheck checkBeforeOpening(const std::string& device, SysfsTree& sysfs, DeviceNodes& nodes);

// The open problem that an errno value stands for.
OpenProblem problemOfError(int error);

// What makes a device named on the command line no port for the module at all, whatever the
// run would do with it: a pseudo-terminal (stat tells, nothing is opened). Empty for every other
// device; opening it tells the rest.
std::string neverTheModulesPort(const std::string& device, DeviceNodes& nodes);

// --list-ports' mark for a COM port's device: empty where it looks usable, else what an open
// would meet, in a few words: absent, the console (refused), in use, no permission, ...
std::string comPortMark(const std::string& device, SysfsTree& sysfs, DeviceNodes& nodes);

}  // namespace pellamorvint
