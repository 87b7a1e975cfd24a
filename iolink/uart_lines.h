#pragma once
// The three register accesses through which the scan reaches the module. The module hangs on the
// handshake lines and the transmit line of a PC serial port and never sees a serial character:
// the modem control register drives its strobe (RTS) and bit clock (DTR), the break bit of the
// line control register drives its data input (TXD), and the modem status register shows its
// digital, analogue and TTL outputs (DCD, DSR, CTS). The registers follow the 8250/16450/16550.

#include <cstdint>

#include "iolink/port_access.h"

namespace pellamorvint {

// Register offsets from the UART's base address.
inline constexpr int lineControlOffset = 3;
inline constexpr int modemControlOffset = 4;
inline constexpr int modemStatusOffset = 6;

// Every write replaces the whole register, so these are the only values the lines ever see.
// Strobe and clock are never on together: the module would take that as a clock inside a strobe.
enum class ModemControl : std::uint8_t {
  off = 0x00,
  clock = 0x01,   // DTR on: the module takes the TXD level as the next bit
  strobe = 0x02,  // RTS on: the module latches the byte shifted in, or starts a frame
};

// Break holds TXD at its space level, which the module reads as data 0.
enum class LineControl : std::uint8_t {
  dataOne = 0x00,
  dataZero = 0x40,  // break
};

// Bits of the modem status register (set = line asserted).
inline constexpr std::uint8_t ctsBit = 0x10;  // TTL input
inline constexpr std::uint8_t dsrBit = 0x20;  // analogue data, most significant bit first
inline constexpr std::uint8_t dcdBit = 0x80;  // digital input data

void writeModemControl(int portBase, PortAccess& ports, ModemControl value);
void writeLineControl(int portBase, PortAccess& ports, LineControl value);
std::uint8_t readModemStatus(int portBase, PortAccess& ports);

}  // namespace pellamorvint
