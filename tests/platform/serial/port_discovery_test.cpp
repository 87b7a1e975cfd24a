#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/serial/port_list.h"
#include "platform/serial/tty_sysfs.h"
#include "platform/serial/usb_ids.h"
#include "support/fake_sysfs.h"

namespace pellamorvint {
namespace {

using testing::FakeSysfs;

// A machine with two motherboard UARTs (the first carries the console), two empty UART slots,
// a third UART at the COM3 address under an unusual name, a PCI UART mapped in memory, two USB
// adapters and the virtual terminals.
FakeSysfs machine() {
  FakeSysfs sysfs;
  testing::addUartTty(sysfs, {"ttyS0", "0x3F8", "4", true});
  testing::addUartTty(sysfs, {"ttyS1", "0x2F8", "4", false});
  testing::addUartTty(sysfs, {"ttyS2", "0x0", "0", false});
  testing::addUartTty(sysfs, {"ttyS3", "0x2E8", "0", false});
  testing::addUartTty(sysfs, {"ttyS7", "0x3E8", "3", false});
  testing::addUartTty(sysfs, {"ttyS4", "0x0", "14", false});
  testing::addUsbTty(sysfs, {"ttyUSB0", "1-1", 0, "1a86", "7523", "0264", "", "USB Serial", 1, 2});
  testing::bindTtyDriver(sysfs, "ttyUSB0", "usb-serial/drivers/ch341-uart");
  testing::addUsbTty(sysfs, {"ttyACM0", "1-3", 0, "2341", "8036", "0100", "", "Leonardo", 1, 3});
  testing::bindTtyDriver(sysfs, "ttyACM0", "usb/drivers/cdc_acm");
  testing::addVirtualTty(sysfs, "tty1");
  return sysfs;
}

TEST(ComDeviceNames, GivenDeviceElseTheTtyAtTheBaseAddressElseTtySn) {
  FakeSysfs sysfs = machine();
  struct Case {
    std::array<std::string, 4> given;
    std::array<std::string, 4> expected;
  };
  const Case cases[] = {
      {{}, {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS7", "/dev/ttyS3"}},
      {{"", "/dev/ttyUSB0", "", "/dev/serial/by-id/usb-1a86"},
       {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyS7", "/dev/serial/by-id/usb-1a86"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given[1]);
    EXPECT_EQ(comDeviceNames(c.given, sysfs), c.expected);
  }
  FakeSysfs empty;  // no sysfs at all
  EXPECT_EQ(comDeviceNames({}, empty),
            (std::array<std::string, 4>{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"}));
}

TEST(SerialTtys, HardwarePortsOnlyWithTheirFacts) {
  FakeSysfs sysfs = machine();
  const std::vector<TtyFacts> ttys = serialTtys(sysfs);
  std::vector<std::string> names;
  for (const TtyFacts& tty : ttys) names.push_back(tty.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyS1", "ttyS4", "ttyS7", "ttyUSB0"}));
  const TtyFacts& console = ttys[1];
  EXPECT_TRUE(console.isUart);
  EXPECT_EQ(console.uartType, 4);
  EXPECT_EQ(console.ioPort, 0x3F8u);
  EXPECT_TRUE(console.isConsole);
  EXPECT_EQ(ttys[5].driver, "ch341-uart");
  EXPECT_FALSE(ttys[5].isUart);
}

TEST(PortList, DescribesEachPortWithItsWarnings) {
  FakeSysfs sysfs = machine();
  auto facts = [&](const std::string& name) {
    PortFacts port;
    port.tty = readTtyFacts(sysfs, name);
    port.description = name;
    return port;
  };
  PortFacts ch340 = facts("ttyUSB0");
  ch340.usb = true;
  ch340.product = "USB Serial";
  ch340.usbVendor = 0x1A86;
  ch340.usbProduct = 0x7523;
  PortFacts acm = facts("ttyACM0");
  acm.usb = true;
  acm.manufacturer = "Arduino";
  acm.product = "Leonardo";
  acm.usbVendor = 0x2341;
  acm.usbProduct = 0x8036;

  std::ostringstream out;
  writePortList(out, {facts("ttyS0"), facts("ttyS7"), ch340, acm},
                {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyS7", "/dev/ttyS3"});
  EXPECT_EQ(
      out.str(),
      "Serial ports (none was opened to list them):\n"
      "  /dev/ttyS0  16550A UART at I/O 3F8h (COM1); system console: left "
      "alone\n"
      "  /dev/ttyS7  16550 UART at I/O 3E8h (COM3)\n"
      "  /dev/ttyUSB0  USB USB Serial, USB ID 1a86:7523, driver ch341-uart\n"
      "      warning: some CH34x chips cannot hold a break: output bits of 0 may not reach the "
      "module\n"
      "      warning: CH340 reports cached status lines: inputs may lag the clock and read wrong\n"
      "      warning: each line change costs about 1 ms over USB: a 16-word scan takes half a "
      "second or more\n"
      "  /dev/ttyACM0  USB Arduino Leonardo, USB ID 2341:8036, driver cdc_acm\n"
      "      warning: CDC-ACM adapters always report CTS asserted: the TTL input reads 1\n"
      "      warning: each line change costs about 1 ms over USB: a 16-word scan takes half a "
      "second or more\n"
      "COM ports for --serial:\n"
      "  COM1  /dev/ttyS0\n"
      "  COM2  /dev/ttyUSB0\n"
      "  COM3  /dev/ttyS7\n"
      "  COM4  /dev/ttyS3\n");
}

TEST(SysfsNumber, TheWholeTextInItsBaseOrNothing) {
  struct Case {
    const char* text;
    int base;
    std::optional<int> value;
  };
  const Case cases[] = {
      {"0x3F8", 16, 0x3F8}, {"0403", 16, 0x403},    {"6001", 16, 0x6001},   {"0x0", 16, 0},
      {"14", 10, 14},       {"004", 10, 4},         {"", 10, {}},           {"0x", 16, {}},
      {"4 ", 10, {}},       {"-1", 10, {}},         {"+1", 10, {}},         {"12ab", 10, {}},
      {"0x3F8", 10, {}},    {"fffff", 16, 0xFFFFF}, {"2147483648", 10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(sysfsNumber(std::string(c.text), c.base), c.value);
  }
  EXPECT_EQ(sysfsNumber(std::nullopt, 16), std::nullopt);
}

TEST(UsbIdText, FourLowercaseHexDigitsOfTheLowSixteenBits) {
  EXPECT_EQ(usbIdText(0x0403), "0403");
  EXPECT_EQ(usbIdText(0x6001), "6001");
  EXPECT_EQ(usbIdText(0xABCD), "abcd");
  EXPECT_EQ(usbIdText(0), "0000");
  EXPECT_EQ(usbIdText(-1), "ffff");  // an id sysfs did not give
  EXPECT_EQ(usbIdText(0x16001), "6001");
}

// The fake follows links as the real tree does: the same links made on the disk and in the fake
// resolve alike, links in the middle of a path, relative and absolute, chains, "." and "..",
// and from a part that does not exist on, the path as written.
TEST(SysfsTree, TheFakeResolvesPathsAsTheRealOneDoes) {
  namespace fs = std::filesystem;
  const fs::path scratch = fs::temp_directory_path() / ("sysfs-" + std::to_string(getpid()));
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  const std::string root = fs::canonical(scratch).string();
  struct Cleanup {
    fs::path path;
    ~Cleanup() { fs::remove_all(path); }
  } cleanup{scratch};

  const std::string ttyDirectory = "/sys/devices/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0";
  const std::pair<std::string, std::string> links[] = {
      {"/sys/class/tty/ttyUSB0", "../../devices/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0"},
      {ttyDirectory + "/device", "../../../ttyUSB0"},
      {"/sys/bus/usb/devices/1-2", "../../../devices/usb1/1-2"},
      {"/dev/serial/by-id/usb-FTDI-if00", "../../ttyUSB0"},
      {"/dev/serial/by-path/pci-0:2:1.0", "../by-id/usb-FTDI-if00"},
      {"/dev/ttyclass", root + "/sys/class/tty"},
      {"/dev/serial/by-id/usb-FTDI-gone", "../../ttyUSB7"},
  };
  fs::create_directories(root + ttyDirectory);
  fs::create_directories(root + "/dev/serial/by-id");
  fs::create_directories(root + "/dev/serial/by-path");
  fs::create_directories(root + "/sys/class/tty");
  fs::create_directories(root + "/sys/bus/usb/devices");
  std::ofstream(root + "/dev/ttyUSB0") << "";
  SystemSysfs real;
  testing::FakeSysfs fake;
  fake.files[root + "/dev/ttyUSB0"] = "";
  for (const auto& [link, target] : links) {
    fs::create_symlink(target, root + link);
    fake.links[root + link] = target;
  }

  struct Case {
    const char* path;
    const char* resolved;
  };
  const Case cases[] = {
      {"/sys/class/tty/ttyUSB0", "/sys/devices/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0"},
      {"/sys/class/tty/ttyUSB0/device", "/sys/devices/usb1/1-2/1-2:1.0/ttyUSB0"},
      {"/sys/class/tty/ttyUSB0/device/..", "/sys/devices/usb1/1-2/1-2:1.0"},
      {"/sys/./class//tty/../tty/ttyUSB0/device", "/sys/devices/usb1/1-2/1-2:1.0/ttyUSB0"},
      {"/sys/bus/usb/devices/1-2", "/sys/devices/usb1/1-2"},
      {"/dev/serial/by-path/pci-0:2:1.0", "/dev/ttyUSB0"},
      {"/dev/ttyclass/ttyUSB0/device", "/sys/devices/usb1/1-2/1-2:1.0/ttyUSB0"},
      {"/sys/class/tty/ttyUSB9", "/sys/class/tty/ttyUSB9"},
      {"/dev/serial/by-id/usb-FTDI-gone", "/dev/serial/by-id/usb-FTDI-gone"},  // dangling
      {"/sys/class/tty/ttyUSB9/../ttyUSB0", "/sys/class/tty/ttyUSB0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(real.resolve(root + c.path), root + c.resolved);
    EXPECT_EQ(fake.resolve(root + c.path), root + c.resolved);
  }
}

}  // namespace
}  // namespace pellamorvint
