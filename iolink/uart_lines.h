#pragma once
// The three register accesses through which the scan reaches the module, and the register map
// that every line back-end plays. The module hangs on the handshake lines and the transmit line
// of a PC serial port and never sees a serial character: the modem control register drives its
// strobe (RTS) and bit clock (DTR), the break bit of the line control register drives its data
// input (TXD), and the modem status register shows its digital, analogue and TTL outputs (DCD,
// DSR, CTS). The registers follow the 8250/16450/16550.
//
// This header is the one place that names the registers and their bits: the scan, the trace,
// the simulated module and the real lines all take them from here.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "iolink/port_access.h"

namespace pellamorvint {

// Register offsets from the UART's base address; a UART decodes eight addresses.
inline constexpr int lineControlOffset = 3;
inline constexpr int modemControlOffset = 4;
inline constexpr int modemStatusOffset = 6;
inline constexpr int uartRegisterCount = 8;

// Modem control register (+4). OUT1, OUT2 (bits 2, 3) and loop-back (bit 4) are never set.
inline constexpr std::uint8_t mcrDtr = 0x01;
inline constexpr std::uint8_t mcrRts = 0x02;
// Line control register (+3): break holds TXD at its space level.
inline constexpr std::uint8_t lcrBreak = 0x40;
// Modem status register (+6), set = line asserted. The low four bits are the delta bits.
inline constexpr std::uint8_t msrCts = 0x10;
inline constexpr std::uint8_t msrDsr = 0x20;
inline constexpr std::uint8_t msrRi = 0x40;
inline constexpr std::uint8_t msrDcd = 0x80;

// What a read gives where no UART answers: the PC's data bus floats high.
inline constexpr std::uint8_t absentUartValue = 0xFF;

// Every write replaces the whole register, so these are the only values the lines ever see.
// Strobe and clock are never on together: the module would take that as a clock inside a strobe.
enum class ModemControl : std::uint8_t {
  off = 0x00,
  clock = mcrDtr,   // DTR on: the module takes the TXD level as the next bit
  strobe = mcrRts,  // RTS on: the module latches the byte shifted in, or starts a frame
};

// Break holds TXD at its space level, which the module reads as data 0.
enum class LineControl : std::uint8_t {
  dataOne = 0x00,
  dataZero = lcrBreak,
};

// COM1 to COM4 are the COM indexes 0 to 3 in the code. Only the texts ("COM1", "--com1") count
// from 1, and the state's comPort, which is the number the screen shows: comIndexOf turns it
// into the index.
inline int comIndexOf(int comPort) {
  return comPort - 1;
}

// I/O base address of the UART of COM1 to COM4, by COM index 0 to 3.
inline constexpr std::array<int, 4> PortBaseTable{0x3F8, 0x2F8, 0x3E8, 0x2E8};

inline int portBaseFor(int comIndex) {
  return PortBaseTable.at(static_cast<std::size_t>(comIndex));
}

// Which register of which COM port an I/O address reaches.
struct UartRegister {
  int comIndex;  // 0 to 3 for COM1 to COM4
  int offset;    // 0 to 7
};
// Nothing for an address outside the UARTs of COM1 to COM4.
std::optional<UartRegister> uartRegisterAt(std::uint16_t address);

// "COM1" to "COM4" for comIndex 0 to 3.
std::string comPortName(int comIndex);

// A register value or byte on the lines as the UART's documents write it: "40h", "0Fh".
std::string hexByteText(std::uint8_t value);

void writeModemControl(int portBase, PortAccess& ports, ModemControl value);
void writeLineControl(int portBase, PortAccess& ports, LineControl value);
std::uint8_t readModemStatus(int portBase, PortAccess& ports);

}  // namespace pellamorvint
