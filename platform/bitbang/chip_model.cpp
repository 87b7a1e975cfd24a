/*
 * Plays an adapter chip in memory: written bytes queue in a transmit FIFO, clockBytes() moves each
 * one onto the latch, and every byte applied leaves one pin sample in the receive FIFO for read()
 * to collect. Whatever changes latch, mask or mode ends in showLines(), which turns pin levels
 * into register writes on the module's lines. A successful open() must come before the other chip
 * calls, and each of them passes usable() first. Faults are plain flags and counters that these
 * calls consult.
 */
#include "platform/bitbang/chip_model.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "iolink/uart_lines.h"
#include "platform/bitbang/bitbang_pins.h"

namespace pellamorvint {

namespace {

// Two hex digits and the terminating null need three of the four bytes.
std::string hexByte(std::uint8_t value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value));
  return text;
}

}  // namespace

ChipModel::ChipModel(PortAccess& lines, int portBase, ChipType type, SampleOrder order)
    : lines_(lines), portBase_(portBase), type_(type), order_(order), facts_(chipFacts(type)) {}

ChipOpenResult ChipModel::open(const std::string& openString, ChipInterface chipInterface) {
  if (!plugged_) {
    error_ = "device not found";
    return ChipOpenResult::notFound;
  }
  // Counted down only while plugged in, so an open that finds no device does not use up a busy
  // one.
  if (busyOpens_ > 0) {
    --busyOpens_;
    error_ = "unable to claim usb device. Make sure the default FTDI driver is not in use";
    return ChipOpenResult::failed;
  }
  if (permissionDenied_) {
    error_ = "inappropriate permissions on device!";
    return ChipOpenResult::noPermission;
  }
  open_ = true;
  handleDead_ = false;
  openString_ = openString;
  interface_ = chipInterface;
  // libftdi1 resets the chip as it opens it, which empties both FIFOs.
  if (!keepsStaleSamples_) {
    transmit_.clear();
    receive_.clear();
  }
  note("open " + openString + "@" + interfaceLetter(chipInterface));
  return ChipOpenResult::opened;
}

// Separates a chip never opened or already closed from one that was unplugged while open: open_
// stays true after unplug(), and the caller's own failure text is reported until a new open()
// clears handleDead_.
bool ChipModel::usable(const char* failure) {
  if (!open_) {
    error_ = "USB device unavailable";
    return false;
  }
  if (handleDead_) {
    error_ = failure;
    return false;
  }
  return true;
}

bool ChipModel::setBitMode(std::uint8_t outputMask, BitMode mode) {
  if (!usable("unable to configure bitbang mode")) return false;
  mask_ = outputMask;
  mode_ = mode;
  note("mode " + hexByte(mask_) + (mode == BitMode::reset ? " reset" : " sync") + " latch " +
       hexByte(latch_));
  // A mode or mask change can move the lines without any byte written: mask 15h over a latch of
  // 00h pulls all three outputs low.
  showLines();
  return true;
}

bool ChipModel::setBaudRate(int baudRate) {
  if (!usable("setting new baudrate failed")) return false;
  baudRate_ = baudRate;
  note("baud " + std::to_string(baudRate));
  return true;
}

bool ChipModel::setLatencyTimer(int milliseconds) {
  if (!usable("unable to set latency timer")) return false;
  latencyTimer_ = milliseconds;
  note("latency " + std::to_string(milliseconds));
  return true;
}

int ChipModel::write(std::span<const std::uint8_t> bytes) {
  if (!usable("usb bulk write failed")) return -1;
  // Fails before any byte is taken, so FIFOs, latch and byte count stay as they were.
  if (writeTimeouts_ > 0) {
    --writeTimeouts_;
    error_ = "usb bulk write failed";
    return -1;
  }
  if (mode_ != BitMode::synchronousBitBang) return static_cast<int>(bytes.size());  // characters
  // Tested before the bytes are queued, so the first write to an idle chip counts as well.
  if (bytesInFlight() == 0) ++starvedWrites_;
  largestWrite_ = std::max(largestWrite_, bytes.size());
  for (const std::uint8_t byte : bytes) {
    // Bytes ahead of the limit have already reached the lines: after unplugAfter(3), a write of
    // five applies or queues three and fails at the fourth.
    if (unplugAtByte_ && bytesWritten_ >= *unplugAtByte_) {
      unplug();
      error_ = "usb bulk write failed";
      return -1;
    }
    transmit_.push_back(byte);
    ++bytesWritten_;
    clockBytes();
    // Checked after clocking, so the transmit FIFO grows only once the receive FIFO is full. From
    // empty, a write fails at the first byte beyond the sum of both sizes, and the bytes before it
    // stay taken.
    if (transmit_.size() > static_cast<std::size_t>(facts_.transmitFifoBytes)) {
      // Both FIFOs full: the chip stops and the bulk write times out.
      ++overflowingWrites_;
      error_ = "usb bulk write failed";
      return -1;
    }
  }
  mostInFlight_ = std::max(mostInFlight_, bytesInFlight());
  return static_cast<int>(bytes.size());
}

int ChipModel::read(std::span<std::uint8_t> samples) {
  if (!usable("usb bulk read failed")) return -1;
  // Zero means nothing has arrived yet, whereas -1 is a failed transfer.
  if (readsStalled_) return 0;
  const std::size_t count = std::min(samples.size(), receive_.size());
  std::copy_n(receive_.begin(), count, samples.begin());
  receive_.erase(receive_.begin(), receive_.begin() + static_cast<std::ptrdiff_t>(count));
  // The room just freed lets held bytes go out now; their samples wait for the next read.
  clockBytes();
  return static_cast<int>(count);
}

bool ChipModel::purgeBuffers() {
  if (!usable("unable to purge the buffers")) return false;
  transmit_.clear();
  receive_.clear();
  note("purge");
  return true;
}

void ChipModel::close() {
  if (!open_) return;
  open_ = false;
  note("close");
}

// Sets the state directly, with no open and no log entry, so the log holds only what later callers
// do.
void ChipModel::leftInBitBang(std::uint8_t latch) {
  mode_ = BitMode::synchronousBitBang;
  mask_ = outputPinMask;
  latch_ = latch;
  showLines();
}

void ChipModel::logTo(const std::string& path, const std::string& who) {
  logPath_ = path;
  logWho_ = who;
}

void ChipModel::note(const std::string& entry) {
  setupLog_.push_back(entry);
  if (logPath_.empty()) return;
  // One whole line per write, appended, so that the lines of two processes never mix.
  const std::string line = logWho_ + ": " + entry + "\n";
  // The leading colons pick the system calls over the class's own open, write and close.
  const int file = ::open(logPath_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (file < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(file, line.data(), line.size());
  ::close(file);
}

// Latch, mode and lines keep their last values here; replug() is what puts them to rest.
void ChipModel::unplug() {
  plugged_ = false;
  handleDead_ = true;
  unplugAtByte_.reset();
}

void ChipModel::unplugAfter(std::uint64_t moreBytes) {
  unplugAtByte_ = bytesWritten_ + moreBytes;
}

void ChipModel::replug() {
  plugged_ = true;
  // A chip that powers up is in UART mode with its latch cleared and nothing queued (but for
  // the stale samples of a model told to keep them).
  mode_ = BitMode::reset;
  mask_ = 0;
  latch_ = 0x00;
  if (!keepsStaleSamples_) {
    transmit_.clear();
    receive_.clear();
  }
  showLines();
}

// The chip applies the next byte once its sample has room in the receive FIFO.
void ChipModel::clockBytes() {
  while (!transmit_.empty() &&
         receive_.size() < static_cast<std::size_t>(facts_.receiveFifoBytes)) {
    const std::uint8_t byte = transmit_.front();
    transmit_.pop_front();
    apply(byte);
  }
}

void ChipModel::apply(std::uint8_t byte) {
  // Sampling first means a byte's sample shows the module's answer to the byte before it.
  if (order_ == SampleOrder::beforeApplying) {
    receive_.push_back(sample());
    latch_ = byte;
    showLines();
  } else {
    latch_ = byte;
    showLines();
    receive_.push_back(sample());
  }
}

// Outputs drive the latch; every other pin floats up to its pull-up. Out of bit-bang mode the
// UART holds TXD at mark and its handshake outputs off.
std::uint8_t ChipModel::pinLevels() const {
  if (mode_ != BitMode::synchronousBitBang) return restingPins;
  // With mask 01h and latch 00h this gives 00h | 14h = 14h: TXD low, RTS and DTR held high.
  return static_cast<std::uint8_t>((latch_ & mask_) | (restingPins & ~mask_));
}

std::uint8_t ChipModel::sample() {
  const std::uint8_t status =
      lines_.portRead(static_cast<std::uint16_t>(portBase_ + modemStatusOffset));
  return static_cast<std::uint8_t>((pinLevels() & outputPinMask) | pinRxd |
                                   inputPinsFromModemStatus(status));
}

void ChipModel::showLines() {
  const std::uint8_t pins = pinLevels();
  const OutputRegisters now{modemControlFromPins(pins), lineControlFromPins(pins)};
  // Line control goes first, so that a byte changing data and clock together presents the new data
  // before the clock edge.
  if (now.lineControl != seen_.lineControl) {
    lines_.portWrite(static_cast<std::uint16_t>(portBase_ + lineControlOffset), now.lineControl);
  }
  if (now.modemControl != seen_.modemControl) {
    lines_.portWrite(static_cast<std::uint16_t>(portBase_ + modemControlOffset), now.modemControl);
  }
  seen_ = now;
}

}  // namespace pellamorvint
