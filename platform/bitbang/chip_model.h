#pragma once
// The chip model: an FTDI adapter in synchronous bit-bang mode, played in front of the module's
// lines, for the tests and for --bitbang without hardware. The code above it cannot tell it from
// a chip.
//
// Supports:
//  - The output pins TXD, RTS and DTR played on the lines as line control (+3) and modem
//    control (+4) writes at one COM base, each only when the register's value changes, as a
//    wire shows only changes. Within one byte, TXD moves before RTS and DTR.
//  - The input pins sampled from a modem status (+6) read, either just before or just after the
//    chip applies each byte: the order is a constructor parameter, since sources disagree on it.
//  - Bit mode and output mask: a pin that is not an output is held high by the chip's pull-up,
//    so the module sees its line off; the output latch starts at 00h, so a pin made an output
//    before the resting byte is written reaches the module as break, strobe and clock at once.
//  - The FIFOs of each chip type: the chip applies bytes while its receive FIFO has room for
//    their samples, and holds the rest in its transmit FIFO; a write that could not be taken
//    without the host reading back first fails, as a stalled chip's bulk write times out.
//    The largest write, the most bytes in flight and the writes that found the chip with
//    nothing to do (starved) are counted.
//  - Faults on command: unplugged (now, or once some more bytes are written), write timeouts,
//    reads that bring nothing, no permission to open; and plugging back in, after which the
//    chip is in UART mode with its lines at rest and a new open is needed.
//  - The state a program that ended without giving the chip back leaves it in (bit-bang mode,
//    TXD, RTS and DTR outputs, the latch as its last byte had it), for the guardian's tests.
//  - A log of its opens, mode changes, purges and closes, also appended to a file (one line
//    each, "WHO: entry"), so that what a guardian process did to "the same" chip can be read
//    after the program has gone: the program's chip models and its guardian's log to the file
//    that chipModelLogVariable names.
//  - Purging both FIFOs. Opening empties them too (libftdi1 resets the chip as it opens it),
//    unless the model is told to keep stale samples: then the samples left unread when it was
//    unplugged are still there after it is plugged in and opened again, and only a purge
//    empties them, as a chip or host stack that keeps them would.
// Does not support:
//  - Time: the chip applies bytes as they are written; baud rate and latency timer are
//    recorded only. UART mode's own traffic, asynchronous bit-bang, MPSSE, the EEPROM.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "iolink/port_access.h"
#include "platform/bitbang/ftdi_chip.h"
#include "platform/bitbang/scan_recording.h"

namespace pellamorvint {

enum class SampleOrder { beforeApplying = 0, afterApplying = 1 };

// The environment variable that names the chip models' log file in a --bitbang run without
// --serial (for the tests: the program, and its guardian after a crash, log there).
inline constexpr char chipModelLogVariable[] = "PELLAMORVINT_CHIP_MODEL_LOG";

class ChipModel final : public FtdiChip {
 public:
  // lines: the module (or anything else) on the pins, reached at the COM port at portBase.
  ChipModel(PortAccess& lines, int portBase, ChipType type, SampleOrder order);

  ChipOpenResult open(const std::string& openString, ChipInterface chipInterface) override;
  ChipType chipType() const override { return type_; }
  bool setBitMode(std::uint8_t outputMask, BitMode mode) override;
  bool setBaudRate(int baudRate) override;
  bool setLatencyTimer(int milliseconds) override;
  int write(std::span<const std::uint8_t> bytes) override;
  int read(std::span<std::uint8_t> samples) override;
  bool purgeBuffers() override;
  void close() override;
  std::string lastError() const override { return error_; }

  // Faults.
  void unplug();
  void unplugAfter(std::uint64_t moreBytes);
  void replug();
  void timeOutWrites(int count) { writeTimeouts_ = count; }
  void stallReads(bool stalled) { readsStalled_ = stalled; }
  void denyPermission(bool denied) { permissionDenied_ = denied; }
  void keepStaleSamples(bool kept) { keepsStaleSamples_ = kept; }
  // The next opens fail as on an interface that another process still claims.
  void busyOpens(int count) { busyOpens_ = count; }

  // As a program that ended without giving the chip back left it.
  void leftInBitBang(std::uint8_t latch);
  // Each entry of setupLog() is appended to the file at path too, as "who: entry".
  void logTo(const std::string& path, const std::string& who);

  // What the chip went through.
  bool isOpen() const { return open_; }
  bool driverAttached() const { return !open_; }  // the kernel's serial driver has the interface
  BitMode mode() const { return mode_; }
  std::uint8_t outputMask() const { return mask_; }
  const std::string& openString() const { return openString_; }
  ChipInterface openedInterface() const { return interface_; }
  int baudRate() const { return baudRate_; }
  int latencyTimer() const { return latencyTimer_; }
  // The registers as the lines show them now.
  OutputRegisters linesSeen() const { return seen_; }
  // Opens, closes, purges and mode changes, in order: "open s:...@A", "latency 1",
  // "mode 00 sync latch 00", "baud 100000", "purge", "mode 15 sync latch 15",
  // "mode 00 reset latch 15", "close".
  const std::vector<std::string>& setupLog() const { return setupLog_; }
  std::uint64_t bytesWritten() const { return bytesWritten_; }
  std::size_t largestWrite() const { return largestWrite_; }
  std::size_t mostBytesInFlight() const { return mostInFlight_; }
  std::uint64_t starvedWrites() const { return starvedWrites_; }
  std::uint64_t overflowingWrites() const { return overflowingWrites_; }

 private:
  bool usable(const char* failure);
  void note(const std::string& entry);
  void clockBytes();
  void apply(std::uint8_t byte);
  std::uint8_t pinLevels() const;
  std::uint8_t sample();
  void showLines();
  std::size_t bytesInFlight() const { return transmit_.size() + receive_.size(); }

  PortAccess& lines_;
  int portBase_;
  ChipType type_;
  SampleOrder order_;
  ChipFacts facts_;

  bool plugged_ = true;
  bool open_ = false;
  bool handleDead_ = false;  // the adapter went while open: the handle stays dead
  bool permissionDenied_ = false;
  bool readsStalled_ = false;
  bool keepsStaleSamples_ = false;
  int busyOpens_ = 0;
  std::string logPath_;
  std::string logWho_;
  int writeTimeouts_ = 0;
  std::optional<std::uint64_t> unplugAtByte_;

  BitMode mode_ = BitMode::reset;
  std::uint8_t mask_ = 0;
  std::uint8_t latch_ = 0x00;
  OutputRegisters seen_;
  std::deque<std::uint8_t> transmit_;
  std::deque<std::uint8_t> receive_;

  std::string openString_;
  ChipInterface interface_ = ChipInterface::a;
  int baudRate_ = 0;
  int latencyTimer_ = 16;
  std::string error_;
  std::vector<std::string> setupLog_;
  std::uint64_t bytesWritten_ = 0;
  std::size_t largestWrite_ = 0;
  std::size_t mostInFlight_ = 0;
  std::uint64_t starvedWrites_ = 0;
  std::uint64_t overflowingWrites_ = 0;
};

}  // namespace pellamorvint
