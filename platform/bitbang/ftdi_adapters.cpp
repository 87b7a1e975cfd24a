/*
 * Decides how a COM port is driven by reading sysfs through the SysfsTree it is given. There are
 * two ways in: a tty is followed to its USB device by lookUpTty, and an ftdi: text is parsed into
 * a descriptor that findUsbDevice then looks for among the plugged-in devices. Both yield
 * UsbDeviceFacts, which judgeFtdiChip accepts or refuses. planComPort joins these steps and leaves
 * the open string in the plan's target, while bitBangNote uses the tty route for a line of text.
 * Nothing is kept between calls, so each answer reflects sysfs at that moment.
 */
#include "platform/bitbang/ftdi_adapters.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "iolink/uart_lines.h"
#include "platform/serial/usb_ids.h"

namespace pellamorvint {

namespace {

constexpr const char* usbDevicesDirectory = "/sys/bus/usb/devices/";
constexpr const char* ftdiPrefix = "ftdi:";
// Text for the refusal messages; the matching itself goes by bitBangChipTypes, so a change there
// has to be repeated here. It names FT231X rather than the whole FT-X family because judgeFtdiChip
// refuses FT230X and FT234X.
constexpr const char* bitBangChips = "FT232R, FT231X, FT232H, FT2232H or FT4232H";

// Gives "/" for a top-level path and for one without a slash, so a walk upwards ends at "/"
// instead of an empty path: "/sys/class" gives "/sys", and "/sys" gives "/".
std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// A path that ends in a slash gives an empty name, which lookUpTty has to rule out.
std::string lastComponent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The facts of the USB device in directory (a device, not an interface).
std::optional<UsbDeviceFacts> usbDeviceIn(SysfsTree& sysfs, const std::string& directory) {
  // idVendor decides whether the directory counts as a USB device at all; any other missing file
  // just leaves -1 or an empty string. The ids are read as hexadecimal but busnum and devnum as
  // decimal. interfaceNumber keeps its default here, as it belongs to the interface directory that
  // lookUpTty reads.
  const std::optional<int> vendor = sysfsNumber(sysfs.read(directory + "/idVendor"), 16);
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

// Pads with zeros to three digits, so 4 becomes "004"; snprintf keeps the result within the
// buffer.
std::string decimal3(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", value);
  return text;
}

std::string interfaceSuffix(ChipInterface chipInterface) {
  if (chipInterface == ChipInterface::a) return "";
  return std::string("@") + interfaceLetter(chipInterface);
}

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// A USB id: hexadecimal, 1 to 4 digits, with or without 0x.
std::optional<int> parseUsbId(const std::string& text) {
  // The prefix is dropped only when something follows it, so "0x" alone stays as it is and fails
  // at the x. "0x6001" and "6001" both give 6001h. The limit of four digits is checked after the
  // prefix is gone and keeps strtol far from overflow.
  std::string digits = text;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits = digits.substr(2);
  }
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  for (const char c : digits) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return static_cast<int>(std::strtol(digits.c_str(), nullptr, 16));
}

// Three digits at most, so atoi cannot overflow. Leading zeros are accepted and read as decimal:
// "010" is 10. Signs and spaces fail the digit test.
std::optional<int> parseDecimal(const std::string& text, int largest) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  const int value = std::atoi(text.c_str());
  if (value > largest) return std::nullopt;
  return value;
}

// Keeps empty parts, so "1//2" gives three and the callers' count checks refuse it. Text without a
// separator comes back as one part. On the last part end is npos, and substr stops at the end of
// the text.
std::vector<std::string> splitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

std::optional<FtdiDescriptor> parseDescriptorBody(const std::string& body) {
  // The interface suffix must already be cut off. This test also makes body[0] and substr(2) valid
  // for the cases below.
  if (body.size() < 2 || body[1] != ':') return std::nullopt;
  const std::string rest = body.substr(2);
  FtdiDescriptor descriptor;
  switch (body[0]) {
    case 's': {
      // The serial number is everything after the product id, colons included.
      const std::size_t first = rest.find(':');
      // For "0403:6001:AB:C" first is 4 and second is 9, which leaves "AB:C" as the serial number.
      // If the first colon is missing, npos is passed on to second, so one test covers both; an
      // empty serial number is refused too.
      const std::size_t second = first == std::string::npos ? first : rest.find(':', first + 1);
      if (second == std::string::npos || second + 1 >= rest.size()) return std::nullopt;
      const auto vendor = parseUsbId(rest.substr(0, first));
      const auto product = parseUsbId(rest.substr(first + 1, second - first - 1));
      if (!vendor || !product) return std::nullopt;
      descriptor.kind = FtdiDescriptor::Kind::serialNumber;
      descriptor.vendor = *vendor;
      descriptor.product = *product;
      descriptor.serial = rest.substr(second + 1);
      return descriptor;
    }
    case 'd': {
      const std::vector<std::string> parts = splitAt(rest, '/');
      if (parts.size() != 2) return std::nullopt;
      // 127 is the highest device address USB allows. Zero passes parseDecimal and is therefore
      // refused separately below.
      const auto bus = parseDecimal(parts[0], 255);
      const auto address = parseDecimal(parts[1], 127);
      if (!bus || !address || *bus == 0 || *address == 0) return std::nullopt;
      descriptor.kind = FtdiDescriptor::Kind::busAddress;
      descriptor.busNumber = *bus;
      descriptor.deviceAddress = *address;
      return descriptor;
    }
    case 'i': {
      const std::vector<std::string> parts = splitAt(rest, ':');
      if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
      const auto vendor = parseUsbId(parts[0]);
      const auto product = parseUsbId(parts[1]);
      // Without a third part the index is 0, the first adapter with those ids. A third part that
      // is present but not a number refuses the whole descriptor instead of falling back to 0.
      const auto index = parts.size() == 3 ? parseDecimal(parts[2], 999) : std::optional<int>(0);
      if (!vendor || !product || !index) return std::nullopt;
      descriptor.kind = FtdiDescriptor::Kind::ids;
      descriptor.vendor = *vendor;
      descriptor.product = *product;
      descriptor.index = *index;
      return descriptor;
    }
    default:
      return std::nullopt;
  }
}

// The USB device that a descriptor names, where it is plugged in.
std::optional<UsbDeviceFacts> findUsbDevice(SysfsTree& sysfs, const FtdiDescriptor& descriptor) {
  // Used for the ids kind alone. The decrement stands last in its && chain, so it runs just for
  // devices whose ids match: with index 1 the first match compares 1 with 0 and is passed over,
  // and the second compares 0 with 0 and is returned. Moving it forward would count unrelated
  // devices. The counting follows the order in which sysfs.list gives the names.
  int matchesToSkip = descriptor.index;
  for (const std::string& name : sysfs.list(usbDevicesDirectory)) {
    if (contains(name, ":")) continue;  // an interface, not a device
    const std::optional<UsbDeviceFacts> usb =
        usbDeviceIn(sysfs, sysfs.resolve(usbDevicesDirectory + name));
    if (!usb) continue;
    bool matches = false;
    switch (descriptor.kind) {
      case FtdiDescriptor::Kind::serialNumber:
        matches = usb->vendor == descriptor.vendor && usb->product == descriptor.product &&
                  usb->serial == descriptor.serial;
        break;
      case FtdiDescriptor::Kind::busAddress:
        matches = usb->busNumber == descriptor.busNumber &&
                  usb->deviceAddress == descriptor.deviceAddress;
        break;
      case FtdiDescriptor::Kind::ids:
        matches = usb->vendor == descriptor.vendor && usb->product == descriptor.product &&
                  matchesToSkip-- == 0;
        break;
    }
    if (matches) return usb;
  }
  return std::nullopt;
}

}  // namespace

TtyLookup lookUpTty(SysfsTree& sysfs, const std::string& device) {
  TtyLookup lookup;
  // Resolving first lets a link such as /dev/serial/by-id/... lead to the real tty name, which is
  // the name sysfs uses.
  const std::string ttyName = lastComponent(sysfs.resolve(device));
  const std::string classEntry = std::string(ttyClassDirectory) + ttyName;
  // An empty name must be excluded, since the path would then be the class directory itself, whose
  // listing could pass for a tty. The entry counts when it is a link or a directory with contents.
  lookup.ttyExists = !ttyName.empty() && (sysfs.linkTarget(classEntry).has_value() ||
                                          !sysfs.list(classEntry + "/").empty());
  if (!lookup.ttyExists) return lookup;
  // The tty's device is the serial port of a USB interface; the interface's parent is the USB
  // device. Drivers put a level or two between them, so walk up until the interface shows.
  std::string directory = sysfs.resolve(classEntry + "/device");
  // Tries the starting directory and up to three parents. For a tty at .../1-2/1-2:1.0/ttyUSB0,
  // level 0 has no bInterfaceNumber, level 1 is the interface 1-2:1.0, and its parent 1-2 is the
  // USB device. A tty that is not on USB runs out of levels or reaches "/", and usb stays empty.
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

ChipVerdict judgeFtdiChip(const UsbDeviceFacts& usb) {
  ChipVerdict verdict;
  for (const ChipType type : bitBangChipTypes) {
    const ChipFacts facts = chipFacts(type);
    // The vendor id is not compared, so lookups from a tty check it before they come here. A
    // descriptor may name another vendor and is still judged by these two ids.
    if (usb.product != facts.usbProduct || usb.bcdDevice != facts.bcdDevice) continue;
    verdict.type = type;
    verdict.chipName = std::string(facts.name);
  }
  if (verdict.type == ChipType::ftX) {
    // The whole FT-X family shares product id and bcdDevice; only the product string tells
    // the parts whose packages leave out the modem lines.
    for (const char* lacking : {"FT230X", "FT234X"}) {
      if (!contains(usb.productName, lacking)) continue;
      // "FT234XD" contains "FT234X", so the longer name is tested before the shorter one is
      // reported.
      verdict.chipName = contains(usb.productName, "FT234XD") ? "FT234XD" : lacking;
      verdict.reason = "the " + verdict.chipName +
                       " package has no DTR, DSR or DCD pin, which carry the module's clock, "
                       "analogue and digital inputs; use an adapter with an " +
                       bitBangChips;
      return verdict;
    }
  }
  if (verdict.type != ChipType::unsupported) {
    verdict.canBitBang = true;
    return verdict;
  }
  verdict.chipName =
      "FTDI " + usbIdText(usb.product) + " (bcdDevice " + usbIdText(usb.bcdDevice) + ")";
  verdict.reason = "the chip " + verdict.chipName +
                   " is not one with synchronous bit-bang that this program drives; use an "
                   "adapter with an " +
                   bitBangChips;
  return verdict;
}

std::string FtdiDescriptor::shown() const {
  std::string text;
  switch (kind) {
    case Kind::serialNumber:
      text = "s:" + usbIdText(vendor) + ":" + usbIdText(product) + ":" + serial;
      break;
    case Kind::busAddress:
      text = "d:" + decimal3(busNumber) + "/" + decimal3(deviceAddress);
      break;
    case Kind::ids:
      text = "i:" + usbIdText(vendor) + ":" + usbIdText(product);
      // Index 0 is left out, as a descriptor without an index is parsed back to 0.
      if (index != 0) text += ":" + std::to_string(index);
      break;
  }
  return text + interfaceSuffix(chipInterface);
}

// The interface is not part of this string; aimAt hands it over separately in the target. The
// index is written even when it is 0, unlike in shown().
std::string FtdiDescriptor::openString() const {
  switch (kind) {
    case Kind::serialNumber:
      return "s:0x" + usbIdText(vendor) + ":0x" + usbIdText(product) + ":" + serial;
    case Kind::busAddress:
      return "d:" + decimal3(busNumber) + "/" + decimal3(deviceAddress);
    case Kind::ids:
      return "i:0x" + usbIdText(vendor) + ":0x" + usbIdText(product) + ":" + std::to_string(index);
  }
  return {};
}

FtdiDescriptor descriptorOf(const UsbDeviceFacts& usb) {
  FtdiDescriptor descriptor;
  // A serial number is preferred because it stays the same when the adapter is plugged in again,
  // whereas the device address can change.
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
  // Keeps the cast within the four interfaces; any other number leaves the default, interface A.
  if (usb.interfaceNumber >= 0 && usb.interfaceNumber <= 3) {
    descriptor.chipInterface = static_cast<ChipInterface>(usb.interfaceNumber);
  }
  return descriptor;
}

bool namesFtdiAdapter(const std::string& device) {
  // Searching backwards from position 0 can match at the very start only, which makes this a
  // prefix test.
  return device.rfind(ftdiPrefix, 0) == 0;
}

std::optional<FtdiDescriptor> parseFtdiDevice(const std::string& device, std::string& error) {
  // Sets error and returns nullopt in one step, so each failing path below can return its result
  // directly.
  const auto malformed = [&](const std::string& what) {
    error = "malformed FTDI adapter '" + device + "': " + what +
            "; expected ftdi:s:VID:PID:SERIAL, ftdi:d:BUS/ADDR or ftdi:i:VID:PID (ids in "
            "hexadecimal), optionally followed by @B, @C or @D for another interface than A";
    return std::nullopt;
  };
  if (!namesFtdiAdapter(device)) return malformed("it does not start with ftdi:");
  std::string body = device.substr(std::string(ftdiPrefix).size());
  ChipInterface chipInterface = ChipInterface::a;
  // The interface has to be cut off before the body is parsed, because a serial number takes
  // everything up to the end. "s:0403:6001:X@B" becomes the body "s:0403:6001:X" and interface B.
  if (const std::size_t at = body.rfind('@'); at != std::string::npos) {
    const std::string letter = body.substr(at + 1);
    if (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'D') {
      return malformed("the interface after @ must be A, B, C or D");
    }
    // 'A' to 'D' become 0 to 3, so ChipInterface must number its interfaces in that order;
    // descriptorOf relies on the same numbering.
    chipInterface = static_cast<ChipInterface>(letter[0] - 'A');
    body.resize(at);
  }
  std::optional<FtdiDescriptor> descriptor = parseDescriptorBody(body);
  if (!descriptor) return malformed("'" + body + "' is no descriptor");
  descriptor->chipInterface = chipInterface;
  error.clear();
  return descriptor;
}

// ttyName comes without /dev/, which is added here. The interface letter is named for FT2232H and
// FT4232H, the chips with more than one, where several ttys share one adapter.
std::string bitBangNote(SysfsTree& sysfs, const std::string& ttyName) {
  const TtyLookup lookup = lookUpTty(sysfs, "/dev/" + ttyName);
  if (!lookup.usb || lookup.usb->vendor != ftdiVendorId) return "";
  const ChipVerdict verdict = judgeFtdiChip(*lookup.usb);
  if (!verdict.canBitBang) return "cannot bit-bang: " + verdict.reason;
  std::string chip = verdict.chipName;
  if (verdict.type == ChipType::ft2232h || verdict.type == ChipType::ft4232h) {
    chip += std::string(" interface ") + interfaceLetter(descriptorOf(*lookup.usb).chipInterface);
  }
  return "can bit-bang: " + chip + ", run with --bitbang";
}

// openString and chipInterface are taken while the descriptor still holds its real interface. The
// parameter is a copy, so the reset that follows stays in here.
void aimAt(AdapterTarget& target, FtdiDescriptor descriptor) {
  target.openString = descriptor.openString();
  target.chipInterface = descriptor.chipInterface;
  descriptor.chipInterface = ChipInterface::a;  // named apart in the messages
  target.shownDescriptor = descriptor.shown();
}

namespace {

// why must not end in a full stop, as the next sentence is joined on with one.
void refuse(ComPortPlan& plan, const std::string& why) {
  plan.kind = ComPortPlan::Kind::refused;
  plan.message = why + ". Inputs read FFh";
}

}  // namespace

ComPortPlan planComPort(SysfsTree& sysfs, int com, const std::string& device) {
  ComPortPlan plan;
  plan.target.comName = comPortName(com);
  plan.target.deviceName = device;
  const std::string named = plan.target.comName + " (" + device + ")";

  if (namesFtdiAdapter(device)) {
    std::string error;
    const std::optional<FtdiDescriptor> descriptor = parseFtdiDevice(device, error);
    if (!descriptor) {
      refuse(plan, plan.target.comName + ": " + error);
      return plan;
    }
    // The target is filled before the chip is looked at, so a plan refused below still says which
    // adapter was meant.
    aimAt(plan.target, *descriptor);
    // Where it is plugged in, a chip that cannot do it is refused before it is opened.
    if (const auto usb = findUsbDevice(sysfs, *descriptor)) {
      const ChipVerdict verdict = judgeFtdiChip(*usb);
      if (!verdict.canBitBang) {
        refuse(plan, named + ": cannot bit-bang: " + verdict.reason);
        return plan;
      }
    }
    // An adapter that findUsbDevice does not find gets here as well, so one that is not plugged in
    // yet is planned as bit-bang.
    plan.kind = ComPortPlan::Kind::bitBang;
    return plan;
  }

  const TtyLookup lookup = lookUpTty(sysfs, device);
  if (!lookup.ttyExists) {
    plan.kind = ComPortPlan::Kind::absent;
    return plan;
  }
  // A tty without a USB device behind it, such as a built-in port, has no usb facts and takes this
  // branch too; the test for that must come before the vendor is read.
  if (!lookup.usb || lookup.usb->vendor != ftdiVendorId) {
    plan.kind = ComPortPlan::Kind::systemCalls;
    plan.message = named +
                   ": not an FTDI adapter, so no bit-bang: its lines are driven by the serial "
                   "system calls, one per line change";
    return plan;
  }
  const ChipVerdict verdict = judgeFtdiChip(*lookup.usb);
  if (!verdict.canBitBang) {
    refuse(plan, named + ": cannot bit-bang: " + verdict.reason);
    return plan;
  }
  // Uses the descriptor built from sysfs rather than the tty path, so the target names the USB
  // adapter and the tty's own interface on it.
  aimAt(plan.target, descriptorOf(*lookup.usb));
  plan.kind = ComPortPlan::Kind::bitBang;
  return plan;
}

}  // namespace pellamorvint
