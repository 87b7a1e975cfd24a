#pragma once
// A made-up sysfs (and the few /dev links that lead into it), laid out as Linux lays it out: the
// tty class entries are links into /sys/devices, and every path is looked up as the kernel
// looks it up, each link on the way followed, so the code under test reads it exactly as it
// reads the real one. Builders add the kinds of tty the back-ends tell apart.

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/serial/tty_sysfs.h"

namespace pellamorvint::testing {

// Files and links by their own absolute path, with no link in it; a directory is there when
// something lies under it.
class FakeSysfs : public SysfsTree {
 public:
  std::vector<std::string> list(const std::string& directory) override {
    std::string real = resolve(directory);
    if (real.back() != '/') real += '/';
    std::set<std::string> names;
    auto collect = [&](const std::map<std::string, std::string>& entries) {
      for (const auto& [path, content] : entries) {
        if (path.compare(0, real.size(), real) != 0) continue;
        const std::string rest = path.substr(real.size());
        names.insert(rest.substr(0, rest.find('/')));
      }
    };
    collect(files);
    collect(links);
    return {names.begin(), names.end()};
  }
  std::optional<std::string> read(const std::string& file) override {
    const auto found = files.find(resolve(file));
    if (found == files.end()) return std::nullopt;
    return found->second;
  }
  std::optional<std::string> linkTarget(const std::string& link) override {
    const std::size_t slash = link.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::string parent = slash == 0 ? "" : resolve(link.substr(0, slash));
    const auto found = links.find((parent == "/" ? "" : parent) + link.substr(slash));
    if (found == links.end()) return std::nullopt;
    return found->second;
  }
  // As the real one resolves it (std::filesystem::weakly_canonical): the longest beginning of
  // the path as written that leads somewhere, with its links followed, and the rest as written,
  // "." and ".." worked out.
  std::string resolve(const std::string& path) override {
    const std::vector<std::string> parts = components(path);
    for (std::size_t length = parts.size();; --length) {
      std::string head;
      for (std::size_t i = 0; i < length; ++i) head += "/" + parts[i];
      if (const std::optional<std::string> real = follow(head)) {
        std::vector<std::string> rest = components(*real);
        rest.insert(rest.end(), parts.begin() + static_cast<std::ptrdiff_t>(length), parts.end());
        return normal(rest);
      }
    }
  }

  std::map<std::string, std::string> files;
  std::map<std::string, std::string> links;

 private:
  // A file, a link, or a directory with something in it.
  bool exists(const std::string& path) const {
    const std::string inside = path + "/";
    for (const auto* entries : {&files, &links}) {
      if (entries->count(path) != 0) return true;
      const auto next = entries->lower_bound(inside);
      if (next != entries->end() && next->first.compare(0, inside.size(), inside) == 0) return true;
    }
    return false;
  }
  // The path with its links followed one component at a time, as the kernel resolves it: a
  // link's target takes the link's place, relative to the link's directory, and ".." goes up
  // from where the links have led. Nothing when a part of the way is missing, a dangling link
  // included.
  std::optional<std::string> follow(const std::string& path) const {
    const std::vector<std::string> parts = components(path);
    std::deque<std::string> pending(parts.begin(), parts.end());
    std::string resolved;
    int linksFollowed = 0;
    while (!pending.empty()) {
      const std::string part = std::move(pending.front());
      pending.pop_front();
      if (part == ".") continue;
      if (part == "..") {
        resolved.resize(resolved.empty() ? 0 : resolved.rfind('/'));
        continue;
      }
      const std::string candidate = resolved + "/" + part;
      const auto link = links.find(candidate);
      if (link == links.end()) {
        if (!exists(candidate)) return std::nullopt;
        resolved = candidate;
        continue;
      }
      if (++linksFollowed > 40) return std::nullopt;  // the kernel's limit: a loop of links
      if (link->second.empty() || link->second.front() == '/') resolved.clear();
      const std::vector<std::string> targetParts = components(link->second);
      pending.insert(pending.begin(), targetParts.begin(), targetParts.end());
    }
    return resolved.empty() ? "/" : resolved;
  }
  // "a/./b/../c" as "/a/c".
  static std::string normal(const std::vector<std::string>& parts) {
    std::vector<std::string> kept;
    for (const std::string& part : parts) {
      if (part == "..") {
        if (!kept.empty()) kept.pop_back();
      } else if (part != ".") {
        kept.push_back(part);
      }
    }
    std::string path;
    for (const std::string& part : kept) path += "/" + part;
    return path.empty() ? "/" : path;
  }
  static std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
      const std::size_t end = std::min(path.find('/', start), path.size());
      if (end > start) parts.push_back(path.substr(start, end - start));
      start = end + 1;
    }
    return parts;
  }
};

// A USB serial adapter: the tty's device is the usb-serial port under the USB interface (for a
// CDC-ACM tty, ttyACMn, the interface itself), and the interface's parent is the USB device with
// its ids.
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
  const bool acm = usb.tty.rfind("ttyACM", 0) == 0;
  const std::string ttyPath = interfaceName + (acm ? "" : "/" + usb.tty) + "/tty/" + usb.tty;
  sysfs.links[std::string(ttyClassDirectory) + usb.tty] = "../../" + devicePath + "/" + ttyPath;
  const std::string ttyDirectory = deviceDirectory + "/" + ttyPath;
  sysfs.links[ttyDirectory + "/device"] = acm ? "../../../" + interfaceName : "../../../" + usb.tty;
  sysfs.files[ttyDirectory + "/dev"] = "188:0";
  sysfs.files["/dev/" + usb.tty] = "";  // the device node udev makes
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

// The driver bound to a tty's device, as /sys/bus/*/drivers/NAME: "usb-serial/drivers/ch341-uart".
inline void bindTtyDriver(FakeSysfs& sysfs, const std::string& tty, const std::string& driver) {
  sysfs.links[sysfs.resolve(std::string(ttyClassDirectory) + tty + "/device") + "/driver"] =
      "/sys/bus/" + driver;
}

// A serial-core UART: its device is the platform device of the 8250 driver, with no USB above it.
// type 0 is a slot where no UART answered; port is the I/O address, "0x0" where it has none.
struct UartTty {
  std::string tty;  // ttyS0
  std::string ioPort;
  std::string type;
  bool console;
};

inline void addUartTty(FakeSysfs& sysfs, const UartTty& uart) {
  const std::string platformDevice = "/sys/devices/platform/serial8250";
  const std::string ttyDirectory = platformDevice + "/tty/" + uart.tty;
  sysfs.links[std::string(ttyClassDirectory) + uart.tty] =
      "../../devices/platform/serial8250/tty/" + uart.tty;
  sysfs.links[ttyDirectory + "/device"] = "../../../serial8250";
  sysfs.links[platformDevice + "/driver"] = "../../../bus/platform/drivers/serial8250";
  sysfs.files[ttyDirectory + "/port"] = uart.ioPort;
  sysfs.files[ttyDirectory + "/type"] = uart.type;
  sysfs.files[ttyDirectory + "/console"] = uart.console ? "Y" : "N";
  sysfs.files["/dev/" + uart.tty] = "";
}

// A virtual terminal: a tty with no device.
inline void addVirtualTty(FakeSysfs& sysfs, const std::string& tty) {
  sysfs.links[std::string(ttyClassDirectory) + tty] = "../../devices/virtual/tty/" + tty;
  sysfs.files["/sys/devices/virtual/tty/" + tty + "/dev"] = "4:1";
}

// A machine with one of each kind of adapter the bit-bang back-end tells apart.
inline FakeSysfs adapterMachine() {
  FakeSysfs sysfs;
  addUartTty(sysfs, {"ttyS1", "0x2F8", "4", false});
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
