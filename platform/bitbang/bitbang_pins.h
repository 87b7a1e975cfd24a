#pragma once
// The pin map of an FTDI chip's first eight I/O pins in bit-bang mode, and the one place that
// translates between those pins and the UART registers of iolink/uart_lines.h.
//
// In UART mode the chip drives its pins as an RS-232 level shifter expects them: TXD idles high
// (mark), and the handshake pins are active low (RTS#, DTR# out; CTS#, DSR#, DCD#, RI# in). In
// bit-bang mode the same pins are plain I/O bits D0 to D7. The back-end keeps the UART's levels,
// so the module on the far side of the level shifter cannot tell the two modes apart: a
// bit-bang 0 asserts a handshake line, and TXD low is break (the module reads data 0).
//
//   D0 TXD out   D1 RXD (unused input)   D2 RTS# out   D3 CTS# in
//   D4 DTR# out  D5 DSR# in              D6 DCD# in    D7 RI# in

#include <cstdint>

#include "iolink/uart_lines.h"

namespace pellamorvint {

inline constexpr std::uint8_t pinTxd = 0x01;  // D0: the module's data input
inline constexpr std::uint8_t pinRxd = 0x02;  // D1: not connected to the module
inline constexpr std::uint8_t pinRts = 0x04;  // D2: the module's strobe
inline constexpr std::uint8_t pinCts = 0x08;  // D3: the module's TTL output
inline constexpr std::uint8_t pinDtr = 0x10;  // D4: the module's bit clock
inline constexpr std::uint8_t pinDsr = 0x20;  // D5: the module's analogue bit
inline constexpr std::uint8_t pinDcd = 0x40;  // D6: the module's digital input bit
inline constexpr std::uint8_t pinRi = 0x80;   // D7: not driven by the module

// The pins the chip drives; every other pin stays an input.
inline constexpr std::uint8_t outputPinMask = pinTxd | pinRts | pinDtr;  // 15h

// Every line off and TXD at mark: what a UART shows with DTR, RTS and break off.
inline constexpr std::uint8_t restingPins = outputPinMask;

// The output pins for the modem control (+4) and line control (+3) register values. The input
// pins are left high, as a write to them changes nothing.
constexpr std::uint8_t outputPins(std::uint8_t modemControl, std::uint8_t lineControl) {
  std::uint8_t pins = restingPins;
  if (modemControl & mcrRts) pins &= static_cast<std::uint8_t>(~pinRts);
  if (modemControl & mcrDtr) pins &= static_cast<std::uint8_t>(~pinDtr);
  if (lineControl & lcrBreak) pins &= static_cast<std::uint8_t>(~pinTxd);
  return pins;
}

// The modem status register (+6) value for a sample of the pins: a low pin is an asserted line.
// The delta bits read 0, as on the serial back-end.
constexpr std::uint8_t modemStatusFromPins(std::uint8_t pins) {
  std::uint8_t status = 0;
  if (!(pins & pinCts)) status |= msrCts;
  if (!(pins & pinDsr)) status |= msrDsr;
  if (!(pins & pinRi)) status |= msrRi;
  if (!(pins & pinDcd)) status |= msrDcd;
  return status;
}

// The other way round, for the chip model that plays the wire: the register values an output
// pin state stands for, and the input pins for the status lines the module drives.
constexpr std::uint8_t modemControlFromPins(std::uint8_t pins) {
  std::uint8_t value = 0;
  if (!(pins & pinRts)) value |= mcrRts;
  if (!(pins & pinDtr)) value |= mcrDtr;
  return value;
}

constexpr std::uint8_t lineControlFromPins(std::uint8_t pins) {
  return (pins & pinTxd) ? 0 : lcrBreak;
}

constexpr std::uint8_t inputPinsFromModemStatus(std::uint8_t status) {
  std::uint8_t pins = pinCts | pinDsr | pinDcd | pinRi;
  if (status & msrCts) pins &= static_cast<std::uint8_t>(~pinCts);
  if (status & msrDsr) pins &= static_cast<std::uint8_t>(~pinDsr);
  if (status & msrRi) pins &= static_cast<std::uint8_t>(~pinRi);
  if (status & msrDcd) pins &= static_cast<std::uint8_t>(~pinDcd);
  return pins;
}

}  // namespace pellamorvint
