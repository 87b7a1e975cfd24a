#pragma once
// What can be learnt of a device node without opening it: where its links lead, what kind of
// device it is, whether this user may open it, and whether another program holds it. Opening a
// tty raises DTR and RTS, and opening the console's port disturbs the machine, so the listing and
// the command line only look (stat, access, /proc) and never open. Read through a small seam so
// that tests can give made-up devices.
//
// Supports: Linux's device numbers and /proc (the locks, and each process's open files as far as
// this user may see them: all of them for root). Does not support: a holder that has the port
// open in another user's process while this user is not root (it cannot be seen), and locks
// taken with lock files in /var/lock rather than flock.

#include <string>

namespace pellamorvint {

class DeviceNodes {
 public:
  struct Node {
    int error = 0;     // the errno of the lookup: ENOENT where there is no such node
    std::string path;  // with every link on the way followed: /dev/ttyUSB0
    bool characterDevice = false;
    unsigned major = 0;
    unsigned minor = 0;
  };

  virtual ~DeviceNodes() = default;
  // The node a device name leads to; its error is set where there is none (a dangling link
  // included) or it cannot be looked up.
  virtual Node find(const std::string& device) = 0;
  // Whether this user may open the node for reading and writing.
  virtual bool mayReadAndWrite(const std::string& path) = 0;
  // Another program that has the node open or locked, as "1234 (picocom)"; empty when none is
  // seen.
  virtual std::string holder(const std::string& path) = 0;
};

// The real nodes, /proc and all.
class SystemDeviceNodes : public DeviceNodes {
 public:
  Node find(const std::string& device) override;
  bool mayReadAndWrite(const std::string& path) override;
  std::string holder(const std::string& path) override;
};

// A pseudo-terminal passes characters between programs, as a serial port does, but it has no
// wires: no DTR, RTS or break to send the module anything, no DCD, DSR or CTS to read. Linux
// numbers its devices: the Unix98 ones (/dev/pts/N) majors 136 to 143, the old BSD-style ones
// (/dev/ttyp0) major 3, and the ptmx multiplexer 5:2.
bool isPseudoTerminal(const DeviceNodes::Node& node);

// Why a pseudo-terminal cannot be the module's port, for the messages that refuse one.
inline constexpr const char* pseudoTerminalRefusal =
    "it is a pseudo-terminal, which has no modem lines (DTR, RTS, DCD, DSR, CTS) to drive the "
    "module";

}  // namespace pellamorvint
