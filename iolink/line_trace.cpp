#include "iolink/line_trace.h"

#include <charconv>
#include <chrono>

#include "iolink/uart_lines.h"

namespace pellamorvint {

namespace {

// One printable character names each wire in the value changes.
constexpr char rtsCode = 'r';
constexpr char dtrCode = 'd';
constexpr char txdCode = 't';
constexpr char dcdCode = 'i';
constexpr char dsrCode = 'a';
constexpr char ctsCode = 'c';

constexpr std::size_t writeOutBytes = 64 * 1024;
constexpr std::uint64_t writeOutIntervalMicros = 1'000'000;

// The header. sigrok's importer takes one sample per time unit, so the scale stays at 1 us.
// At time 0 the lines are as a UART leaves them after reset: DTR and RTS off, no break; the
// inputs count as not asserted until the first status read.
constexpr char header[] =
    "$comment Pellamorvint line trace. Levels are logical: 1 = line asserted. "
    "TXD is the data level, 0 while break is held. $end\n"
    "$timescale 1 us $end\n"
    "$var wire 1 r RTS $end\n"
    "$var wire 1 d DTR $end\n"
    "$var wire 1 t TXD $end\n"
    "$var wire 1 i DCD $end\n"
    "$var wire 1 a DSR $end\n"
    "$var wire 1 c CTS $end\n"
    "$enddefinitions $end\n"
    "#0\n"
    "0r\n0d\n1t\n0i\n0a\n0c\n";

// The register offset of address within a COM port's UART, or -1 outside COM1 to COM4.
int uartOffsetOf(std::uint16_t address) {
  const std::optional<UartRegister> reached = uartRegisterAt(address);
  return reached ? reached->offset : -1;
}

}  // namespace

std::optional<TraceFile> TraceFile::open(const std::string& path, std::string& error) {
  std::optional<OutputFile> file = OutputFile::open(path, "trace file", error);
  if (!file) return std::nullopt;
  return TraceFile(std::move(*file));
}

std::uint64_t LineTrace::steadyMicros() {
  const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count());
}

LineTrace::LineTrace(PortAccess& inner, TraceFile file, MessageSink onMessage, MicrosClock clock)
    : inner_(inner),
      file_(std::move(file.file_)),
      clock_(std::move(clock)),
      startMicros_(clock_()) {
  file_.reportFailuresTo(std::move(onMessage));
  buffer_.reserve(writeOutBytes + 256);
  buffer_ += header;
  flush();
}

LineTrace::~LineTrace() {
  finish();
}

bool LineTrace::finish() {
  flush();
  return file_.close();
}

void LineTrace::portWrite(std::uint16_t address, std::uint8_t value) {
  inner_.portWrite(address, value);
  const int offset = uartOffsetOf(address);
  if (offset == modemControlOffset) {
    beginInstant();
    recordWire(value & mcrRts, rtsCode);
    recordWire(value & mcrDtr, dtrCode);
  } else if (offset == lineControlOffset) {
    beginInstant();
    recordWire(!(value & lcrBreak), txdCode);
  } else {
    return;
  }
  writeOutIfDue();
}

std::uint8_t LineTrace::portRead(std::uint16_t address) {
  const std::uint8_t value = inner_.portRead(address);
  if (uartOffsetOf(address) == modemStatusOffset) {
    beginInstant();
    recordWire(value & msrDcd, dcdCode);
    recordWire(value & msrDsr, dsrCode);
    recordWire(value & msrCts, ctsCode);
    writeOutIfDue();
  }
  return value;
}

void LineTrace::flush() {
  // Whole lines only: a run killed between two writes leaves a file that ends on a full line.
  if (!buffer_.empty()) file_.write(buffer_);
  buffer_.clear();
}

void LineTrace::beginInstant() {
  const std::uint64_t now = clock_();
  const std::uint64_t elapsed = now > startMicros_ ? now - startMicros_ : 0;
  lastInstant_ = elapsed > lastInstant_ ? elapsed : lastInstant_ + 1;

  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, lastInstant_).ptr;
  buffer_ += '#';
  buffer_.append(digits, end);
  buffer_ += '\n';
}

void LineTrace::recordWire(bool level, char wireCode) {
  buffer_ += level ? '1' : '0';
  buffer_ += wireCode;
  buffer_ += '\n';
}

void LineTrace::writeOutIfDue() {
  if (buffer_.size() >= writeOutBytes ||
      lastInstant_ - lastWriteOutMicros_ >= writeOutIntervalMicros) {
    lastWriteOutMicros_ = lastInstant_;
    flush();
  }
}

}  // namespace pellamorvint
