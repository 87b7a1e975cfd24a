#include "platform/bitbang/ftdi_descriptor.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/serial/usb_ids.h"

namespace pellamorvint {

namespace {

std::string decimal3(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", value);
  return text;
}

std::string interfaceSuffix(ChipInterface chipInterface) {
  if (chipInterface == ChipInterface::a) return "";
  return std::string("@") + interfaceLetter(chipInterface);
}

// A USB id: hexadecimal, 1 to 4 digits, with or without 0x.
std::optional<int> parseUsbId(const std::string& text) {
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

std::optional<int> parseDecimal(const std::string& text, int largest) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  const int value = std::atoi(text.c_str());
  if (value > largest) return std::nullopt;
  return value;
}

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
  if (body.size() < 2 || body[1] != ':') return std::nullopt;
  const std::string rest = body.substr(2);
  FtdiDescriptor descriptor;
  switch (body[0]) {
    case 's': {
      // The serial number is everything after the product id, colons included.
      const std::size_t first = rest.find(':');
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

}  // namespace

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
      // Appended, not ":" + std::string: GCC 12 at -O3 takes that for an overlapping copy.
      if (index != 0) (text += ":") += std::to_string(index);
      break;
  }
  return text + interfaceSuffix(chipInterface);
}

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

std::optional<FtdiDescriptor> parseFtdiDevice(const std::string& device, std::string& error) {
  const std::string prefix(ftdiDevicePrefix);
  const auto malformed = [&](const std::string& what) {
    error = "malformed FTDI adapter '" + device + "': " + what + "; expected " + prefix +
            "s:VID:PID:SERIAL, " + prefix + "d:BUS/ADDR or " + prefix +
            "i:VID:PID (ids in hexadecimal), optionally followed by @B, @C or @D for another "
            "interface than A";
    return std::nullopt;
  };
  if (!namesFtdiAdapter(device)) return malformed("it does not start with " + prefix);
  std::string body = device.substr(prefix.size());
  ChipInterface chipInterface = ChipInterface::a;
  if (const std::size_t at = body.rfind('@'); at != std::string::npos) {
    const std::string letter = body.substr(at + 1);
    if (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'D') {
      return malformed("the interface after @ must be A, B, C or D");
    }
    chipInterface = static_cast<ChipInterface>(letter[0] - 'A');
    body.resize(at);
  }
  std::optional<FtdiDescriptor> descriptor = parseDescriptorBody(body);
  if (!descriptor) return malformed("'" + body + "' is no descriptor");
  descriptor->chipInterface = chipInterface;
  error.clear();
  return descriptor;
}

}  // namespace pellamorvint
