#pragma once
// The line trace (--trace=FILE.vcd): a port back-end wrapped around another one that passes
// every access through and records the lines it touches as a Value Change Dump, which PulseView,
// GTKWave and sigrok-cli read.
//
// Supports:
//  - The wires RTS, DTR and TXD as each modem or line control write sets them, and DCD, DSR and
//    CTS as each modem status read finds them, on whichever of COM1 to COM4 is accessed.
//  - Logical levels: 1 = line asserted; TXD is the data level, 0 while break is held.
//  - One instant per access at 1 us resolution, on the clock that the line back-end gives (a
//    modelled PC for the simulated module, the steady clock for a serial port, the chip's clock
//    for bit-bang): each access comes as much later than the one before as that clock moved
//    between them, and at least 1 us, so that no edge is lost on lines faster than the clock
//    and no wait is ever shown shorter than it was.
// Does not support:
//  - Line changes the program did not make (a line the module moves between two reads shows at the
//    next read), or accesses to the UARTs' other registers (passed through, not recorded).
// Each instant is one record of the trace's file (RecordFile), which writes it out whole, in
// batches by time; the header is the first record, and reaches the file when the run starts.

#include <cstdint>
#include <functional>

#include "iolink/port_access.h"
#include "output/record_file.h"

namespace pellamorvint {

class LineTrace final : public PortAccess {
 public:
  // Microseconds on the clock of the line back-end; tests give their own.
  using MicrosClock = std::function<std::uint64_t()>;

  static std::uint64_t steadyMicros();

  // Keeps the header and the lines' levels at time 0, which is the clock's reading now.
  LineTrace(PortAccess& inner, RecordFile& file, MicrosClock clock = steadyMicros);
  LineTrace(const LineTrace&) = delete;
  LineTrace& operator=(const LineTrace&) = delete;

  void portWrite(std::uint16_t address, std::uint8_t value) override;
  std::uint8_t portRead(std::uint16_t address) override;

 private:
  // One instant and the levels of the wires recorded at it, built without allocating.
  class Instant;
  void beginInstant(Instant& instant);

  PortAccess& inner_;
  RecordFile& file_;
  MicrosClock clock_;
  std::uint64_t lastReading_;
  std::uint64_t lastInstant_ = 0;
};

}  // namespace pellamorvint
