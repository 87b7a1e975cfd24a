#include "iolink/line_trace.h"

#include <charconv>
#include <chrono>
#include <string_view>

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

// "#" and up to 20 digits, then at most three wires of 3 bytes each.
class LineTrace::Instant {
 public:
  void time(std::uint64_t micros) {
    text_[size_++] = '#';
    size_ = static_cast<std::size_t>(
        std::to_chars(text_ + size_, text_ + sizeof text_, micros).ptr - text_);
    text_[size_++] = '\n';
  }
  void wire(bool level, char wireCode) {
    text_[size_++] = level ? '1' : '0';
    text_[size_++] = wireCode;
    text_[size_++] = '\n';
  }
  std::string_view text() const { return {text_, size_}; }

 private:
  char text_[40];
  std::size_t size_ = 0;
};

std::uint64_t LineTrace::steadyMicros() {
  const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count());
}

LineTrace::LineTrace(PortAccess& inner, RecordFile& file, MicrosClock clock)
    : inner_(inner), file_(file), clock_(std::move(clock)), lastReading_(clock_()) {
  file_.append(header);
}

void LineTrace::portWrite(std::uint16_t address, std::uint8_t value) {
  inner_.portWrite(address, value);
  const int offset = uartOffsetOf(address);
  Instant instant;
  if (offset == modemControlOffset) {
    beginInstant(instant);
    instant.wire(value & mcrRts, rtsCode);
    instant.wire(value & mcrDtr, dtrCode);
  } else if (offset == lineControlOffset) {
    beginInstant(instant);
    instant.wire(!(value & lcrBreak), txdCode);
  } else {
    return;
  }
  file_.append(instant.text());
}

std::uint8_t LineTrace::portRead(std::uint16_t address) {
  const std::uint8_t value = inner_.portRead(address);
  if (uartOffsetOf(address) == modemStatusOffset) {
    Instant instant;
    beginInstant(instant);
    instant.wire(value & msrDcd, dcdCode);
    instant.wire(value & msrDsr, dsrCode);
    instant.wire(value & msrCts, ctsCode);
    file_.append(instant.text());
  }
  return value;
}

// The clock's advance since the previous access, at least 1 us: accesses that come faster than
// the clock's resolution get instants of their own, and the stretch that this adds is never
// taken out of a later wait. A reading behind an earlier one counts as no advance.
void LineTrace::beginInstant(Instant& instant) {
  const std::uint64_t now = clock_();
  const std::uint64_t advance = now > lastReading_ ? now - lastReading_ : 0;
  lastReading_ += advance;
  lastInstant_ += advance > 0 ? advance : 1;
  instant.time(lastInstant_);
}

}  // namespace pellamorvint
