/*
 * Turns a scan's port accesses and waits into pin bytes, then checks a second run of the same scan
 * against those bytes. Recorder and replayer each follow the port through a FollowedPort of their
 * own, so equal starting lines and equal accesses give equal bytes. In the replay, take and wait
 * move next_ through the record. Call begin before the first access, and finish after the last, to
 * catch a run that stopped short.
 */
#include "platform/bitbang/scan_recording.h"

#include <algorithm>
#include <string>

#include "iolink/uart_lines.h"
#include "platform/bitbang/bitbang_pins.h"

namespace pellamorvint {

void FollowedPort::begin(int portBase, OutputRegisters lines) {
  portBase_ = portBase;
  setOutputs(lines);
}

void FollowedPort::setOutputs(OutputRegisters lines) {
  lines_ = lines;
  pins_ = outputPins(lines.modemControl, lines.lineControl);
}

bool FollowedPort::write(std::uint16_t address, std::uint8_t value) {
  // Computed as int, so an address below the base gives a negative offset that matches no
  // register.
  const int offset = address - portBase_;
  if (offset == modemControlOffset) {
    setOutputs({value, lines_.lineControl});
  } else if (offset == lineControlOffset) {
    setOutputs({lines_.modemControl, value});
  } else {
    return false;
  }
  return true;
}

bool FollowedPort::isStatusRead(std::uint16_t address) const {
  return address - portBase_ == modemStatusOffset;
}

void ScanRecorder::begin(int portBase, OutputRegisters lines) {
  port_.begin(portBase, lines);
  bytes_.clear();
}

void ScanRecorder::portWrite(std::uint16_t address, std::uint8_t value) {
  // The port takes the write first, so the byte shows the state after it. A write that changes
  // nothing still records a byte.
  if (port_.write(address, value)) bytes_.push_back(port_.pins());
}

std::uint8_t ScanRecorder::portRead(std::uint16_t address) {
  if (!port_.isStatusRead(address)) return absentUartValue;
  bytes_.push_back(port_.pins());
  return 0;
}

void ScanRecorder::wait(std::uint64_t iterations) {
  bytes_.insert(bytes_.end(), iterations, port_.pins());
}

void ScanReplayer::begin(int portBase, OutputRegisters lines,
                         std::span<const std::uint8_t> recorded,
                         std::span<const std::uint8_t> samples) {
  port_.begin(portBase, lines);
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

std::size_t ScanReplayer::take(std::uint8_t pins) {
  if (next_ >= recorded_.size()) {
    throw ReplayMismatch("scan replay runs past the " + std::to_string(recorded_.size()) +
                         " recorded bytes");
  }
  if (recorded_[next_] != pins) {
    throw ReplayMismatch("scan replay makes pins " + hexByteText(pins) + " at byte " +
                         std::to_string(next_) + " where the record has " +
                         hexByteText(recorded_[next_]));
  }
  currentByte_ = next_;
  return next_++;
}

void ScanReplayer::portWrite(std::uint16_t address, std::uint8_t value) {
  if (port_.write(address, value)) take(port_.pins());
}

std::uint8_t ScanReplayer::portRead(std::uint16_t address) {
  if (!port_.isStatusRead(address)) return absentUartValue;
  // The byte is taken even when there are no samples, so a replay after a failed exchange is still
  // checked. Otherwise samples_ must be as long as the record, as both share this index.
  const std::size_t byte = take(port_.pins());
  if (samples_.empty()) return absentUartValue;
  return modemStatusFromPins(samples_[byte]);
}

void ScanReplayer::wait(std::uint64_t iterations) {
  // Subtracting avoids the overflow that next_ + iterations could have. With 10 bytes recorded and
  // next_ at 7, a wait of 3 passes and one of 4 throws.
  if (iterations > recorded_.size() - next_) {
    throw ReplayMismatch("scan replay waits past the " + std::to_string(recorded_.size()) +
                         " recorded bytes");
  }
  const auto first = recorded_.begin() + static_cast<std::ptrdiff_t>(next_);
  const auto last = first + static_cast<std::ptrdiff_t>(iterations);
  if (std::find_if_not(first, last, [this](std::uint8_t pins) { return pins == port_.pins(); }) !=
      last) {
    throw ReplayMismatch("scan replay waits where the record moves a line, at byte " +
                         std::to_string(next_));
  }
  // currentByte_ stays at the latest port access.
  next_ += iterations;
}

}  // namespace pellamorvint
