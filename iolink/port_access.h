#pragma once
// Byte access to the PC's I/O port address space, where the UARTs of COM1 to COM4 have their
// registers. The scan cycle reaches the module only through these two calls; app/ decides what
// stands behind them: the simulated module, the real serial lines, or a trace around either.

#include <cstdint>

namespace pellamorvint {

class PortAccess {
 public:
  virtual ~PortAccess() = default;
  // The value is on the register, and so on the line, when the call returns.
  virtual void portWrite(std::uint16_t address, std::uint8_t value) = 0;
  // The register's value at the moment of the call; every call is a fresh read.
  virtual std::uint8_t portRead(std::uint16_t address) = 0;
};

}  // namespace pellamorvint
