#pragma once
// Which USB device stands behind a tty, or behind an ftdi: descriptor, read from sysfs without
// opening anything.
//
// Supports:
//  - A tty device (/dev/ttyUSB0, or a link to it such as /dev/serial/by-id/...): its sysfs
//    device is followed to its USB interface (bInterfaceNumber: interface A to D) and USB device
//    (idVendor, idProduct, bcdDevice, serial, busnum, devnum, product).
//  - A descriptor: looked up among the devices in /sys/bus/usb/devices, so that an adapter
//    named by descriptor can be judged before it is opened.
//  - The descriptor by which to open a tty's adapter: s:VID:PID:SERIAL where the adapter has a
//    serial number (it then comes back by itself when replugged), else d:BUS/ADDR, on the tty's
//    interface.

#include <optional>
#include <string>

#include "platform/bitbang/ftdi_descriptor.h"
#include "platform/serial/tty_sysfs.h"

namespace pellamorvint {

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

// The USB device that a descriptor names, where it is plugged in.
std::optional<UsbDeviceFacts> findUsbDevice(SysfsTree& sysfs, const FtdiDescriptor& descriptor);

// The adapter of a tty's USB device: by serial number where it has one, else by bus and address.
FtdiDescriptor descriptorOf(const UsbDeviceFacts& usb);

}  // namespace pellamorvint
