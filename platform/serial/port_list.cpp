/*
 * Gathers facts about the machine's serial ports and the four COM assignments, then prints both.
 * listSerialPorts does the looking, through sysfs and the device nodes, and hands finished data to
 * writePortList, which only formats; the printing can thus be run on made-up ports. portSummary
 * and adapterWarnings both work from one PortFacts, the first for the port's line, the second for
 * the warnings under it.
 */
#include "platform/serial/port_list.h"

#include <cstdio>

#include "iolink/uart_lines.h"
#include "output/visible_text.h"
#include "platform/serial/port_check.h"
#include "platform/serial/usb_ids.h"

namespace pellamorvint {
namespace {

constexpr int wchVendor = 0x1A86;       // CH340, CH341 and relatives
constexpr int prolificVendor = 0x067B;  // PL2303

// digits is the least width, filled with zeros, and a longer value is not cut: with 3 digits,
// 0x3F8 gives "3F8" and 0x1000 gives "1000".
std::string hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

std::string uartTypeName(int type) {
  switch (type) {
    case 1:
      return "8250 UART";
    case 2:
      return "16450 UART";
    case 3:
      return "16550 UART";
    case 4:
      return "16550A UART";
    default:
      // A type without a name here is shown by its number, so an unusual UART is still listed.
      return "UART (type " + std::to_string(type) + ")";
  }
}

// The COM port whose UART sits at ioPort, or -1.
int comOfIoPort(unsigned ioPort) {
  for (std::size_t comIndex = 0; comIndex < PortBaseTable.size(); ++comIndex) {
    if (static_cast<unsigned>(PortBaseTable[comIndex]) == ioPort) return static_cast<int>(comIndex);
  }
  // Index 0 is a real COM port, so the caller has to test for >= 0 and not for nonzero.
  return -1;
}

std::string portSummary(const PortFacts& port) {
  std::string text;
  // USB facts come first, then UART facts, and the general description serves only a port that has
  // neither. A type 4 UART at 0x3F8 reads "16550A UART at I/O 3F8h", followed by its COM name when
  // the table holds that address.
  if (port.usb) {
    text = "USB";
    if (!port.manufacturer.empty()) text += " " + port.manufacturer;
    if (!port.product.empty()) text += " " + port.product;
    // A negative ID means unknown; half a pair would identify nothing, so both are needed.
    if (port.usbVendor >= 0 && port.usbProduct >= 0) {
      text += ", USB ID " + usbIdText(port.usbVendor) + ":" + usbIdText(port.usbProduct);
    }
  } else if (port.tty.isUart) {
    text = uartTypeName(port.tty.uartType);
    // Zero means that no I/O address is known, so neither the address nor a COM name is shown.
    if (port.tty.ioPort != 0) {
      text += " at I/O " + hex(port.tty.ioPort, 3) + "h";
      if (const int comIndex = comOfIoPort(port.tty.ioPort); comIndex >= 0) {
        text += " (" + comPortName(comIndex) + ")";
      }
    }
  } else {
    text = port.description.empty() ? "serial port" : port.description;
  }
  // A UART's own driver sits further up in sysfs (newer kernels show a generic "port" here);
  // the driver matters for the adapters, whose limits it tells.
  if (!port.tty.isUart && !port.tty.driver.empty()) text += ", driver " + port.tty.driver;
  if (port.tty.isConsole) text += "; system console: left alone";
  return text;
}

}  // namespace

// The tests are independent and their warnings add up: a USB adapter on ch341-uart gets three, the
// two about its chip and the one about USB timing.
std::vector<std::string> adapterWarnings(const PortFacts& port) {
  std::vector<std::string> warnings;
  const std::string& driver = port.tty.driver;
  if (driver == "cdc_acm") {
    warnings.push_back("CDC-ACM adapters always report CTS asserted: the TTL input reads 1");
  }
  // Either sign is enough: the vendor number still catches the adapter when the driver's name is
  // missing or different.
  if (driver == "ch341-uart" || driver == "ch341" || port.usbVendor == wchVendor) {
    warnings.push_back(
        "some CH34x chips cannot hold a break: output bits of 0 may not reach the module");
    warnings.push_back(
        "CH340 reports cached status lines: inputs may lag the clock and read wrong");
  }
  if (driver == "pl2303" || port.usbVendor == prolificVendor) {
    warnings.push_back(
        "PL2303 reports cached status lines: inputs may lag the clock and read wrong");
  }
  if (port.usb) {
    warnings.push_back(
        "each line change costs about 1 ms over USB: a 16-word scan takes half a second or more");
  }
  return warnings;
}

void writePortList(std::ostream& out, const std::vector<PortFacts>& ports,
                   const std::array<std::string, 4>& comDevices,
                   const std::array<std::string, 4>& comMarks) {
  if (ports.empty()) {
    out << "No serial ports found.\n";
  } else {
    out << "Serial ports (none was opened to list them):\n";
    for (const PortFacts& port : ports) {
      out << "  /dev/" << port.tty.name << "  " << portSummary(port) << '\n';
      if (!port.note.empty()) out << "      " << port.note << '\n';
      for (const std::string& warning : adapterWarnings(port)) {
        out << "      warning: " << warning << '\n';
      }
    }
  }
  // This part is printed even when no port was found, since a COM port may be set to a device that
  // is absent now, and its mark then says so.
  out << "COM ports for --serial:\n";
  for (std::size_t comIndex = 0; comIndex < comDevices.size(); ++comIndex) {
    out << "  " << comPortName(static_cast<int>(comIndex)) << "  "
        << visibleText(comDevices[comIndex]);
    // comMarks runs parallel to comDevices, entry for entry; an empty mark means that nothing was
    // found against the port.
    if (!comMarks[comIndex].empty()) out << "  " << comMarks[comIndex];
    out << '\n';
  }
}

void listSerialPorts(std::ostream& out, const std::array<std::string, 4>& given,
                     const PortNote& note) {
  SystemSysfs sysfs;
  std::vector<PortFacts> ports;
  for (const TtyFacts& tty : serialTtys(sysfs)) {
    ports.push_back(describePort(sysfs, tty.name));
    // The note is optional: an empty function is skipped, as calling one would throw. It goes to
    // the port just added, so this line has to follow the push_back.
    if (note) ports.back().note = note(sysfs, tty.name);
  }
  // The names are settled before the marks, because each mark is found by looking at the device
  // that its COM port has ended up with.
  const std::array<std::string, 4> comDevices = comDeviceNames(given, sysfs);
  SystemDeviceNodes nodes;
  std::array<std::string, 4> comMarks;
  for (std::size_t comIndex = 0; comIndex < comDevices.size(); ++comIndex) {
    comMarks[comIndex] = comPortMark(comDevices[comIndex], sysfs, nodes);
  }
  writePortList(out, ports, comDevices, comMarks);
}

}  // namespace pellamorvint
