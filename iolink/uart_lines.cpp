#include "iolink/uart_lines.h"

namespace pellamorvint {

namespace {

// "1" to "4": the number of COM index 0 to 3 in the texts.
std::string comNumberText(int comIndex) {
  return std::to_string(comIndex + 1);
}

// portBase is one of the COM base addresses, so base + offset lies between 2EBh and 3FEh.
std::uint16_t registerAddress(int portBase, int offset) {
  return static_cast<std::uint16_t>(portBase + offset);
}
}  // namespace

std::optional<UartRegister> uartRegisterAt(std::uint16_t address) {
  for (std::size_t comIndex = 0; comIndex < PortBaseTable.size(); ++comIndex) {
    const int offset = address - PortBaseTable[comIndex];
    if (offset >= 0 && offset < uartRegisterCount) {
      return UartRegister{static_cast<int>(comIndex), offset};
    }
  }
  return std::nullopt;
}

std::string comPortName(int comIndex) {
  return "COM" + comNumberText(comIndex);
}

std::string hexByteText(std::uint8_t value) {
  static constexpr char digits[] = "0123456789ABCDEF";
  return {digits[value >> 4], digits[value & 0xF], 'h'};
}

void writeModemControl(int portBase, PortAccess& ports, ModemControl value) {
  ports.portWrite(registerAddress(portBase, modemControlOffset), static_cast<std::uint8_t>(value));
}

void writeLineControl(int portBase, PortAccess& ports, LineControl value) {
  ports.portWrite(registerAddress(portBase, lineControlOffset), static_cast<std::uint8_t>(value));
}

std::uint8_t readModemStatus(int portBase, PortAccess& ports) {
  return ports.portRead(registerAddress(portBase, modemStatusOffset));
}

}  // namespace pellamorvint
