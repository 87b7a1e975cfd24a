#pragma once
// The line trace (--trace=FILE.vcd): a port back-end wrapped around another one that passes
// every access through and records the lines it touches as a Value Change Dump, which PulseView,
// GTKWave and sigrok-cli read.
//
// Supports:
//  - The wires RTS, DTR and TXD as each modem or line control write sets them, and DCD, DSR and
//    CTS as each modem status read finds them, on whichever of COM1 to COM4 is accessed.
//  - Logical levels: 1 = line asserted; TXD is the data level, 0 while break is held.
//  - One instant per access at 1 us resolution: the microseconds since the trace started, or one
//    more than the previous instant where that would not be later, so no edge is lost on a back-end
//    faster than the clock.
// Does not support:
//  - Line changes the program did not make (a line the module moves between two reads shows at the
//    next read), or accesses to the UARTs' other registers (passed through, not recorded).
// The records are buffered and written out at least once a second of trace time and when the
// trace ends. A write that fails (a full disk, a pipe whose reader went) is reported once; the
// trace stops, the run goes on, and failed() says so for the exit status.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "iolink/port_access.h"
#include "output/message_sink.h"
#include "output/output_file.h"

namespace pellamorvint {

// The trace's file, opened before the run starts so that a path that cannot be written is found
// before anything is shown or any port is touched.
// The file is emptied when the trace starts (see OutputFile).
class TraceFile {
 public:
  // Without a file, error says which file and why (a FIFO that no program reads included).
  static std::optional<TraceFile> open(const std::string& path, std::string& error);

  const OutputFile& file() const { return file_; }

 private:
  friend class LineTrace;
  explicit TraceFile(OutputFile file) : file_(std::move(file)) {}

  OutputFile file_;
};

class LineTrace final : public PortAccess {
 public:
  // Microseconds on a steady clock; tests give their own.
  using MicrosClock = std::function<std::uint64_t()>;

  static std::uint64_t steadyMicros();

  // Writes the header and the lines' levels at time 0, which is now.
  LineTrace(PortAccess& inner, TraceFile file, MessageSink onMessage,
            MicrosClock clock = steadyMicros);
  // Writes out what is still buffered and closes the file, as finish() does.
  ~LineTrace() override;
  LineTrace(const LineTrace&) = delete;
  LineTrace& operator=(const LineTrace&) = delete;

  void portWrite(std::uint16_t address, std::uint8_t value) override;
  std::uint8_t portRead(std::uint16_t address) override;

  // Writes out everything recorded so far.
  void flush();
  // A write of the trace failed: the file holds the trace only up to that point.
  bool failed() const { return file_.failed(); }
  // Writes out what is still buffered and closes the file (a file system may report a failed
  // write only then); false when the trace is not whole. No access may follow.
  bool finish();

 private:
  void beginInstant();
  void recordWire(bool level, char wireCode);
  void writeOutIfDue();

  PortAccess& inner_;
  OutputFile file_;
  MicrosClock clock_;
  std::uint64_t startMicros_;
  std::uint64_t lastInstant_ = 0;
  std::uint64_t lastWriteOutMicros_ = 0;
  std::string buffer_;
};

}  // namespace pellamorvint
