#include "platform/bitbang/scan_recording.h"

#include <algorithm>
#include <string>

#include "iolink/uart_lines.h"
#include "platform/bitbang/bitbang_pins.h"

namespace pellamorvint {

namespace {

enum class Access { lineControl, modemControl, modemStatus, none };

// The scan's port only; the scan never reaches another one within a scan.
Access accessAt(int portBase, std::uint16_t address) {
  const int offset = address - portBase;
  if (offset == lineControlOffset) return Access::lineControl;
  if (offset == modemControlOffset) return Access::modemControl;
  if (offset == modemStatusOffset) return Access::modemStatus;
  return Access::none;
}

std::string hexByte(unsigned value) {
  static const char digits[] = "0123456789ABCDEF";
  return {digits[value >> 4 & 0xF], digits[value & 0xF], 'h'};
}

}  // namespace

void ScanRecorder::begin(int portBase, OutputRegisters lines) {
  portBase_ = portBase;
  setOutputs(lines);
  bytes_.clear();
}

void ScanRecorder::setOutputs(OutputRegisters lines) {
  lines_ = lines;
  pins_ = outputPins(lines.modemControl, lines.lineControl);
}

void ScanRecorder::portWrite(std::uint16_t address, std::uint8_t value) {
  switch (accessAt(portBase_, address)) {
    case Access::modemControl:
      setOutputs({value, lines_.lineControl});
      break;
    case Access::lineControl:
      setOutputs({lines_.modemControl, value});
      break;
    case Access::modemStatus:
    case Access::none:
      return;
  }
  bytes_.push_back(pins_);
}

std::uint8_t ScanRecorder::portRead(std::uint16_t address) {
  if (accessAt(portBase_, address) != Access::modemStatus) return absentUartValue;
  bytes_.push_back(pins_);
  return 0;
}

void ScanRecorder::wait(std::uint64_t iterations) {
  bytes_.insert(bytes_.end(), iterations, pins_);
}

void ScanReplayer::begin(int portBase, OutputRegisters lines,
                         std::span<const std::uint8_t> recorded,
                         std::span<const std::uint8_t> samples) {
  portBase_ = portBase;
  setOutputs(lines);
  recorded_ = recorded;
  samples_ = samples;
  next_ = 0;
  currentByte_ = 0;
}

void ScanReplayer::finish() const {
  if (next_ != recorded_.size()) {
    throw ReplayMismatch("scan replay made " + std::to_string(next_) + " of the " +
                         std::to_string(recorded_.size()) + " recorded bytes");
  }
}

void ScanReplayer::setOutputs(OutputRegisters lines) {
  lines_ = lines;
  pins_ = outputPins(lines.modemControl, lines.lineControl);
}

std::size_t ScanReplayer::take(std::uint8_t pins) {
  if (next_ >= recorded_.size()) {
    throw ReplayMismatch("scan replay runs past the " + std::to_string(recorded_.size()) +
                         " recorded bytes");
  }
  if (recorded_[next_] != pins) {
    throw ReplayMismatch("scan replay makes pins " + hexByte(pins) + " at byte " +
                         std::to_string(next_) + " where the record has " +
                         hexByte(recorded_[next_]));
  }
  currentByte_ = next_;
  return next_++;
}

void ScanReplayer::portWrite(std::uint16_t address, std::uint8_t value) {
  switch (accessAt(portBase_, address)) {
    case Access::modemControl:
      setOutputs({value, lines_.lineControl});
      break;
    case Access::lineControl:
      setOutputs({lines_.modemControl, value});
      break;
    case Access::modemStatus:
    case Access::none:
      return;
  }
  take(pins_);
}

std::uint8_t ScanReplayer::portRead(std::uint16_t address) {
  if (accessAt(portBase_, address) != Access::modemStatus) return absentUartValue;
  const std::size_t byte = take(pins_);
  if (samples_.empty()) return absentUartValue;
  return modemStatusFromPins(samples_[byte]);
}

void ScanReplayer::wait(std::uint64_t iterations) {
  if (iterations > recorded_.size() - next_) {
    throw ReplayMismatch("scan replay waits past the " + std::to_string(recorded_.size()) +
                         " recorded bytes");
  }
  const auto first = recorded_.begin() + static_cast<std::ptrdiff_t>(next_);
  const auto last = first + static_cast<std::ptrdiff_t>(iterations);
  if (std::find_if_not(first, last, [this](std::uint8_t pins) { return pins == pins_; }) != last) {
    throw ReplayMismatch("scan replay waits where the record moves a line, at byte " +
                         std::to_string(next_));
  }
  next_ += iterations;
}

}  // namespace pellamorvint
