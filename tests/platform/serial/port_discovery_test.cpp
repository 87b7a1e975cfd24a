#include <gtest/gtest.h>

#include <sstream>

#include "platform/serial/port_list.h"
#include "platform/serial/tty_sysfs.h"
#include "platform/serial/usb_ids.h"
#include "support/fake_serial.h"

namespace pellamorvint {
namespace {

using testing::FakeSysfs;

// A machine with two motherboard UARTs (the first carries the console), two empty UART slots,
// a third UART at the COM3 address under an unusual name, a PCI UART mapped in memory, two USB
// adapters and the virtual terminals.
FakeSysfs machine() {
  FakeSysfs sysfs;
  auto uart = [&](const std::string& name, const char* port, const char* type,
                  const char* console) {
    const std::string dir = std::string(ttyClassDirectory) + name + "/";
    sysfs.links[std::string(ttyClassDirectory) + name] =
        "../../devices/platform/serial8250/tty/" + name;
    sysfs.links[dir + "device"] = "../../../serial8250";
    sysfs.links[dir + "device/driver"] = "../../../bus/platform/drivers/serial8250";
    sysfs.files[dir + "port"] = port;
    sysfs.files[dir + "type"] = type;
    sysfs.files[dir + "console"] = console;
  };
  uart("ttyS0", "0x3F8", "4", "Y");
  uart("ttyS1", "0x2F8", "4", "N");
  uart("ttyS2", "0x0", "0", "N");
  uart("ttyS3", "0x2E8", "0", "N");
  uart("ttyS7", "0x3E8", "3", "N");
  uart("ttyS4", "0x0", "14", "N");
  auto usb = [&](const std::string& name, const char* driver) {
    const std::string dir = std::string(ttyClassDirectory) + name + "/";
    sysfs.links[std::string(ttyClassDirectory) + name] =
        "../../devices/pci0000:00/usb1/1-1/" + name;
    sysfs.links[dir + "device"] = "../../../1-1:1.0";
    sysfs.links[dir + "device/driver"] = std::string("../../../bus/usb/drivers/") + driver;
  };
  usb("ttyUSB0", "ch341-uart");
  usb("ttyACM0", "cdc_acm");
  sysfs.links[std::string(ttyClassDirectory) + "tty1"] = "../../devices/virtual/tty/tty1";
  sysfs.files[std::string(ttyClassDirectory) + "tty1/dev"] = "4:1";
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

}  // namespace
}  // namespace pellamorvint
