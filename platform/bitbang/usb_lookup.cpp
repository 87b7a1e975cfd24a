/*
 * Reads USB facts from sysfs in two directions: from a tty up to its USB device, and from a
 * descriptor to a matching entry in the list of USB devices. Both end in usbDeviceIn, which fills
 * the same facts for either. descriptorOf then turns such facts into a descriptor that
 * findUsbDevice can look up. No state is kept here between calls.
 */
#include "platform/bitbang/usb_lookup.h"

namespace pellamorvint {

namespace {

constexpr const char* usbDevicesDirectory = "/sys/bus/usb/devices/";

std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // A path such as /sys has its only slash at 0 and gives "/", not an empty string; lookUpTty ends
  // its walk on that value.
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

std::string lastComponent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The facts of the USB device in directory (a device, not an interface).
std::optional<UsbDeviceFacts> usbDeviceIn(SysfsTree& sysfs, const std::string& directory) {
  const std::optional<int> vendor = sysfsNumber(sysfs.read(directory + "/idVendor"), 16);
  // The vendor id decides whether this is a USB device at all; each later fact may be missing
  // without losing the rest. The ids are hexadecimal, so the text 0403 becomes 1027, while busnum
  // and devnum are decimal.
  if (!vendor) return std::nullopt;
  UsbDeviceFacts usb;
  usb.vendor = *vendor;
  usb.product = sysfsNumber(sysfs.read(directory + "/idProduct"), 16).value_or(-1);
  usb.bcdDevice = sysfsNumber(sysfs.read(directory + "/bcdDevice"), 16).value_or(-1);
  usb.serial = sysfs.read(directory + "/serial").value_or("");
  usb.productName = sysfs.read(directory + "/product").value_or("");
  usb.busNumber = sysfsNumber(sysfs.read(directory + "/busnum"), 10).value_or(-1);
  usb.deviceAddress = sysfsNumber(sysfs.read(directory + "/devnum"), 10).value_or(-1);
  return usb;
}

bool matches(const UsbDeviceFacts& usb, const FtdiDescriptor& descriptor) {
  switch (descriptor.kind) {
    case FtdiDescriptor::Kind::serialNumber:
      return usb.vendor == descriptor.vendor && usb.product == descriptor.product &&
             usb.serial == descriptor.serial;
    case FtdiDescriptor::Kind::busAddress:
      return usb.busNumber == descriptor.busNumber && usb.deviceAddress == descriptor.deviceAddress;
    // The index is not looked at here: findUsbDevice counts it over the devices that match.
    case FtdiDescriptor::Kind::ids:
      return usb.vendor == descriptor.vendor && usb.product == descriptor.product;
  }
  return false;
}

}  // namespace

TtyLookup lookUpTty(SysfsTree& sysfs, const std::string& device) {
  TtyLookup lookup;
  const std::string ttyName = lastComponent(sysfs.resolve(device));
  const std::string classEntry = std::string(ttyClassDirectory) + ttyName;
  // An empty name is refused first, as classEntry would then be the directory of all ttys. The
  // entry counts whether it is a link or a directory with content.
  lookup.ttyExists = !ttyName.empty() && (sysfs.linkTarget(classEntry).has_value() ||
                                          !sysfs.list(classEntry + "/").empty());
  if (!lookup.ttyExists) return lookup;
  // The tty's device is the serial port of a USB interface; the interface's parent is the USB
  // device. Drivers put a level or two between them, so walk up until the interface shows.
  std::string directory = sysfs.resolve(classEntry + "/device");
  // Tries the device directory and at most three parents. From .../1-2/1-2:1.0/ttyUSB0, level 0
  // has no interface number, level 1 finds it in 1-2:1.0, and the parent 1-2 is the USB device.
  for (int level = 0; level < 4 && directory != "/"; ++level, directory = parentOf(directory)) {
    const std::optional<int> interfaceNumber =
        sysfsNumber(sysfs.read(directory + "/bInterfaceNumber"), 16);
    if (!interfaceNumber) continue;
    lookup.usb = usbDeviceIn(sysfs, parentOf(directory));
    if (lookup.usb) lookup.usb->interfaceNumber = *interfaceNumber;
    break;
  }
  return lookup;
}

std::optional<UsbDeviceFacts> findUsbDevice(SysfsTree& sysfs, const FtdiDescriptor& descriptor) {
  // With index 1, the first match is skipped and lowers this to 0, and the second is returned;
  // index 0 returns the first.
  int matchesToSkip = descriptor.index;
  for (const std::string& name : sysfs.list(usbDevicesDirectory)) {
    if (name.find(':') != std::string::npos) continue;  // an interface, not a device
    const std::optional<UsbDeviceFacts> usb =
        usbDeviceIn(sysfs, sysfs.resolve(usbDevicesDirectory + name));
    if (!usb || !matches(*usb, descriptor)) continue;
    // i:VID:PID:INDEX names the INDEX-th device with those ids.
    if (descriptor.kind == FtdiDescriptor::Kind::ids && matchesToSkip-- > 0) continue;
    // interfaceNumber is still its default 0 here, as only lookUpTty fills it.
    return usb;
  }
  return std::nullopt;
}

FtdiDescriptor descriptorOf(const UsbDeviceFacts& usb) {
  FtdiDescriptor descriptor;
  if (!usb.serial.empty()) {
    descriptor.kind = FtdiDescriptor::Kind::serialNumber;
    descriptor.vendor = usb.vendor;
    descriptor.product = usb.product;
    descriptor.serial = usb.serial;
  } else {
    descriptor.kind = FtdiDescriptor::Kind::busAddress;
    descriptor.busNumber = usb.busNumber;
    descriptor.deviceAddress = usb.deviceAddress;
  }
  // A number outside 0 to 3 leaves the descriptor's default interface in place.
  if (usb.interfaceNumber >= 0 && usb.interfaceNumber <= 3) {
    descriptor.chipInterface = static_cast<ChipInterface>(usb.interfaceNumber);
  }
  return descriptor;
}

}  // namespace pellamorvint
