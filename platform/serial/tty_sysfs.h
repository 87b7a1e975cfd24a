#pragma once
// What Linux tells about its serial ports in /sys/class/tty, read without opening any of them:
// each tty's I/O address (a motherboard UART at 3F8h is COM1), its UART type (0: none found),
// whether it carries the system console, and the driver behind it (ch341-uart, pl2303,
// cdc_acm, ...). Read through a small seam so that tests can give a made-up tree.

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace pellamorvint {

class SysfsTree {
 public:
  virtual ~SysfsTree() = default;
  // The names in a directory, sorted; empty when it cannot be read.
  virtual std::vector<std::string> list(const std::string& directory) = 0;
  // The first line of a file without its line end, or nothing when it cannot be read.
  virtual std::optional<std::string> read(const std::string& file) = 0;
  // The target of a symbolic link, or nothing when it is none.
  virtual std::optional<std::string> linkTarget(const std::string& link) = 0;
  // The path with every symbolic link in it followed, as the kernel follows them (sysfs is a
  // tree of links: /sys/class/tty/ttyUSB0 leads into /sys/devices); the part of it that does
  // not exist is kept as written, with "." and ".." worked out.
  virtual std::string resolve(const std::string& path) = 0;
};

// The real /sys.
class SystemSysfs : public SysfsTree {
 public:
  std::vector<std::string> list(const std::string& directory) override;
  std::optional<std::string> read(const std::string& file) override;
  std::optional<std::string> linkTarget(const std::string& link) override;
  std::string resolve(const std::string& path) override;
};

inline constexpr const char* ttyClassDirectory = "/sys/class/tty/";

// A number in a sysfs attribute as read(): the whole text in the base given (base 16 takes
// "0x3F8" as well as "0403"), no sign; nothing where it is none or does not fit an int.
std::optional<int> sysfsNumber(const std::optional<std::string>& text, int base);

// Facts of one tty, each empty or 0 where sysfs has none.
struct TtyFacts {
  std::string name;        // ttyS0, ttyUSB0, ...
  bool hasDevice = false;  // false for virtual terminals, ptmx and the like
  bool isUart = false;     // a serial-core port (motherboard or PCI UART)
  int uartType = 0;        // serial-core port type; 0 means no UART answered at the address
  unsigned ioPort = 0;     // I/O port address, e.g. 0x3F8
  bool isConsole = false;  // the kernel writes its console to this port
  std::string driver;      // the driver of the device behind the tty
};

TtyFacts readTtyFacts(SysfsTree& sysfs, const std::string& ttyName);

// The ttys that stand for hardware: those with a device, without UART slots that the kernel
// reserves but where no UART answered.
std::vector<TtyFacts> serialTtys(SysfsTree& sysfs);

// The device of COM1 to COM4: the one given (--comN=DEVICE); else the tty whose I/O address is
// the COM port's base address; else /dev/ttyS0 to /dev/ttyS3.
std::array<std::string, 4> comDeviceNames(const std::array<std::string, 4>& given,
                                          SysfsTree& sysfs);

}  // namespace pellamorvint
