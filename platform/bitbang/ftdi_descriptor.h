#pragma once
// The name of an FTDI adapter given in place of a tty: --comN=ftdi:DESCRIPTOR.
//
// Supports:
//  - s:VID:PID:SERIAL, d:BUS/ADDR or i:VID:PID[:INDEX], with @B, @C or @D after it for another
//    interface than A. Ids are hexadecimal, as lsusb shows them, with or without 0x.
//  - The descriptor as the messages show it, and as libftdi1 opens it: libftdi1 reads the numbers
//    of its open strings as C literals (0403 would be octal), so what goes to libftdi1 carries
//    0x: s:0x0403:0x6001:...
// Does not support:
//  - Finding the adapter: usb_lookup.h looks it up where it is plugged in.
//
// Reads no sysfs and sees no chip. The "ftdi:" prefix itself, and namesFtdiAdapter, are in
// iolink/com_devices.h, below every back-end.

#include <optional>
#include <string>
#include <string_view>

#include "iolink/com_devices.h"
#include "platform/bitbang/chip_interface.h"

namespace pellamorvint {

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

// Parses "ftdi:DESCRIPTOR[@B|@C|@D]". Nothing for a malformed one, with error saying what is
// wrong and what is expected.
std::optional<FtdiDescriptor> parseFtdiDevice(const std::string& device, std::string& error);

}  // namespace pellamorvint
