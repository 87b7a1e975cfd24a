#pragma once
// Which FTDI adapter stands behind a COM port, found without opening anything.
//
// Supports:
//  - A tty device (/dev/ttyUSB0, or a link to it such as /dev/serial/by-id/...): its sysfs
//    device is followed to its USB interface (bInterfaceNumber: interface A to D) and USB device
//    (idVendor, idProduct, bcdDevice, serial, busnum, devnum, product).
//  - The chips by product id and bcdDevice: FT232R (6001, 0600), FT2232H (6010, 0700), FT4232H
//    (6011, 0800), FT232H (6014, 0900), FT-X (6015, 1000). FT230X and FT234XD, FT-X parts whose
//    package lacks DTR, DSR and DCD, are told apart by the product string (bcdDevice is the
//    same for the whole family) and refused, as are the older chips without the mode.
//  - The open string: s:0403:PID:SERIAL where the adapter has a serial number, else
//    d:BUS/ADDR, on the tty's interface. libftdi1 reads the numbers of its open strings as C
//    literals (0403 would be octal), so what goes to libftdi1 carries 0x: s:0x0403:0x6001:...
//  - --comN=ftdi:DESCRIPTOR: s:VID:PID:SERIAL, d:BUS/ADDR or i:VID:PID[:INDEX], with @B, @C or
//    @D after it for another interface than A. Ids are hexadecimal, as lsusb shows them, with
//    or without 0x. Such an adapter is looked up in /sys/bus/usb/devices when it is plugged in,
//    so that a refused chip is refused before it is opened.
//  - A one-line note for --list-ports.
// Does not support:
//  - Adapters with their own vendor id (FTDI chips reprogrammed to another vendor): name them
//    with ftdi:i:VID:PID.

#include <optional>
#include <string>

#include "platform/bitbang/bitbang_adapter.h"
#include "platform/bitbang/ftdi_chip.h"
#include "platform/serial/tty_sysfs.h"

namespace pellamorvint {

inline constexpr int ftdiVendorId = 0x0403;

// What sysfs tells of the USB device behind a tty, each -1 or empty where it has nothing.
struct UsbDeviceFacts {
  int vendor = -1;
  int product = -1;
  int bcdDevice = -1;
  std::string serial;
  std::string productName;
  int busNumber = -1;
  int deviceAddress = -1;
  int interfaceNumber = 0;  // of the tty's own interface
};

struct TtyLookup {
  bool ttyExists = false;             // sysfs knows the tty
  std::optional<UsbDeviceFacts> usb;  // set when the tty is on a USB interface
};

// device: the tty's device path, or a link to it.
TtyLookup lookUpTty(SysfsTree& sysfs, const std::string& device);

struct ChipVerdict {
  bool canBitBang = false;
  ChipType type = ChipType::unsupported;
  std::string chipName;  // "FT232R", "FT2232H", "FT-X", "FT230X", ...
  std::string reason;    // why not, for a refused chip
};

// For a USB device of FTDI's vendor id.
ChipVerdict judgeFtdiChip(const UsbDeviceFacts& usb);

struct FtdiDescriptor {
  enum class Kind { serialNumber, busAddress, ids };
  Kind kind = Kind::serialNumber;
  int vendor = -1;
  int product = -1;
  std::string serial;
  int busNumber = -1;
  int deviceAddress = -1;
  int index = 0;  // i: the index-th adapter with those ids, from 0
  ChipInterface chipInterface = ChipInterface::a;

  // "s:0403:6001:A50285BI", "d:001/004", "i:0403:6015"; the interface as "@B" where not A.
  std::string shown() const;
  // The same in libftdi1's reading: "s:0x0403:0x6001:A50285BI", "d:001/004", "i:0x0403:0x6015".
  std::string openString() const;
};

// The adapter of a tty's USB device: by serial number where it has one, else by bus and address.
FtdiDescriptor descriptorOf(const UsbDeviceFacts& usb);

// True for a device given as "ftdi:...".
bool namesFtdiAdapter(const std::string& device);
// Parses "ftdi:DESCRIPTOR[@B|@C|@D]". Nothing for a malformed one, with error saying what is
// wrong and what is expected.
std::optional<FtdiDescriptor> parseFtdiDevice(const std::string& device, std::string& error);

// For --list-ports: "can bit-bang: FT232R, run with --bitbang", "cannot bit-bang: ...", or
// empty for a tty that is no FTDI adapter. Opens nothing.
std::string bitBangNote(SysfsTree& sysfs, const std::string& ttyName);

// What drives one COM port under --bitbang.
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

// com: 0 to 3; device: the tty or "ftdi:..." of that COM port.
ComPortPlan planComPort(SysfsTree& sysfs, int com, const std::string& device);

}  // namespace pellamorvint
