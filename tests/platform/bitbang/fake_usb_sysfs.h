#pragma once
// Made-up sysfs trees with USB serial adapters, laid out as Linux lays them out: the tty class
// entry is a link into /sys/devices, the tty's device link leads to the usb-serial port under
// the USB interface, and the interface's parent is the USB device with its ids.

#include <string>

#include "platform/serial/tty_sysfs.h"
#include "support/fake_serial.h"

namespace pellamorvint::testing {

struct UsbTty {
  std::string tty;        // ttyUSB0
  std::string usbPort;    // 1-2: the device's name under its bus
  int interfaceNumber;    // 0 to 3
  std::string vendor;     // idVendor as sysfs shows it: "0403"
  std::string product;    // "6001"
  std::string bcdDevice;  // "0600"
  std::string serial;     // empty: the device has none
  std::string productName;
  int bus;
  int address;
};

inline void addUsbTty(FakeSysfs& sysfs, const UsbTty& usb) {
  const std::string devicePath = "devices/pci0000:00/0000:00:14.0/usb1/" + usb.usbPort;
  const std::string deviceDirectory = "/sys/" + devicePath;
  const std::string interfaceName = usb.usbPort + ":1." + std::to_string(usb.interfaceNumber);
  const std::string interfaceDirectory = deviceDirectory + "/" + interfaceName;
  const std::string ttyDirectory = interfaceDirectory + "/" + usb.tty + "/tty/" + usb.tty;
  sysfs.links[std::string(ttyClassDirectory) + usb.tty] =
      "../../" + devicePath + "/" + interfaceName + "/" + usb.tty + "/tty/" + usb.tty;
  sysfs.links[ttyDirectory + "/device"] = "../../../" + usb.tty;
  sysfs.files[ttyDirectory + "/dev"] = "188:0";
  sysfs.files[interfaceDirectory + "/bInterfaceNumber"] = "0" + std::to_string(usb.interfaceNumber);
  sysfs.links["/sys/bus/usb/devices/" + usb.usbPort] = "../../../" + devicePath;
  sysfs.files[deviceDirectory + "/idVendor"] = usb.vendor;
  sysfs.files[deviceDirectory + "/idProduct"] = usb.product;
  sysfs.files[deviceDirectory + "/bcdDevice"] = usb.bcdDevice;
  if (!usb.serial.empty()) sysfs.files[deviceDirectory + "/serial"] = usb.serial;
  sysfs.files[deviceDirectory + "/product"] = usb.productName;
  sysfs.files[deviceDirectory + "/busnum"] = std::to_string(usb.bus);
  sysfs.files[deviceDirectory + "/devnum"] = std::to_string(usb.address);
}

// A motherboard UART: its device is a platform device, with no USB above it.
inline void addUartTty(FakeSysfs& sysfs, const std::string& tty, const char* ioPort) {
  const std::string ttyDirectory = "/sys/devices/platform/serial8250/tty/" + tty;
  sysfs.links[std::string(ttyClassDirectory) + tty] =
      "../../devices/platform/serial8250/tty/" + tty;
  sysfs.links[ttyDirectory + "/device"] = "../../../serial8250";
  sysfs.files[ttyDirectory + "/port"] = ioPort;
  sysfs.files[ttyDirectory + "/type"] = "4";
}

// A tree with one of each kind the back-end tells apart.
inline FakeSysfs adapterMachine() {
  FakeSysfs sysfs;
  addUartTty(sysfs, "ttyS1", "0x2F8");
  addUsbTty(sysfs,
            {"ttyUSB0", "1-2", 0, "0403", "6001", "0600", "A50285BI", "FT232R USB UART", 1, 4});
  addUsbTty(sysfs,
            {"ttyUSB1", "1-3", 0, "0403", "6015", "1000", "DK0AB1CD", "FT230X Basic UART", 1, 5});
  addUsbTty(sysfs,
            {"ttyUSB2", "1-4", 1, "0403", "6010", "0700", "FT2232H7", "Dual RS232-HS", 1, 6});
  addUsbTty(sysfs, {"ttyUSB3", "2-1", 0, "0403", "6001", "0600", "", "FT232R USB UART", 2, 9});
  addUsbTty(sysfs,
            {"ttyUSB4", "2-2", 0, "0403", "6015", "1000", "DN04XYZ", "FT231X USB UART", 2, 10});
  addUsbTty(sysfs, {"ttyUSB5", "2-3", 0, "0403", "6015", "1000", "DQ01", "FT234XD", 2, 11});
  addUsbTty(sysfs,
            {"ttyUSB6", "2-4", 3, "0403", "6011", "0800", "FT4232Q", "Quad RS232-HS", 2, 12});
  addUsbTty(sysfs, {"ttyUSB7", "2-5", 0, "0403", "6001", "0400", "BM01", "USB <-> Serial", 2, 13});
  addUsbTty(sysfs,
            {"ttyUSB8", "2-6", 0, "0403", "6014", "0900", "FT232H01", "Single RS232-HS", 2, 14});
  addUsbTty(sysfs, {"ttyACM0", "1-5", 0, "2341", "8036", "0100", "", "Leonardo", 1, 7});
  sysfs.links["/dev/serial/by-id/usb-FTDI_Dual_RS232-HS_FT2232H7-if01-port0"] = "../../ttyUSB2";
  return sysfs;
}

}  // namespace pellamorvint::testing
