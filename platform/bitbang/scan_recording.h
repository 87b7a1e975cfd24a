#pragma once
// Record and replay of one scan, so that the unchanged scan cycle can drive an FTDI chip in
// synchronous bit-bang mode with one stream of pin states instead of one USB round trip per
// line change.
//
// The scan's writes never depend on what it reads: which line it moves next and how long it
// waits follow from the outputs, the word count and the delay alone. So the scan runs twice.
// First against the recorder, which is both its port and its pacer and turns every access and
// every wait into bytes, one pin state per 10 us; its reads get a placeholder. The bytes then go
// to the chip, which returns one sample of the pins per byte. Then the scan runs again against
// the replayer, which checks that it makes the same bytes, does not wait, and answers each
// status read from the sample of that read's byte.
//
// Encoding, at one byte per busy-delay iteration:
//  - a modem control (+4) or line control (+3) write: one byte, the new output state;
//  - a wait of n iterations: n bytes repeating the current output state;
//  - a modem status (+6) read: one byte repeating the current output state, whose sample is the
//    value read. Whether the chip samples the pins just before or just after it applies a byte,
//    the outputs are the same on both sides of that byte, so the sample shows the lines as the
//    module drives them at that point of the scan.
// Only the registers of the COM port at the scan's port base become bytes; any other address
// reads FFh and takes no write, as an absent UART.
//
// Does not support: a scan whose writes or waits depend on what it read; its replay leaves the
// record and stops with ReplayMismatch, a programming error.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "iolink/port_access.h"
#include "model/busy_delay.h"

namespace pellamorvint {

// The two output registers as a scan leaves them; the lines hold them between scans.
struct OutputRegisters {
  std::uint8_t modemControl = 0;  // DTR and RTS off
  std::uint8_t lineControl = 0;   // break off
  friend bool operator==(const OutputRegisters&, const OutputRegisters&) = default;
};

// The scanned port as the recorder and the replayer both follow it: its two output registers and
// the pin byte they give. Only the port's own modem and line control registers move the pins;
// the scan reaches no other port within a scan.
class FollowedPort {
 public:
  void begin(int portBase, OutputRegisters lines);
  // A register write: true when it is one of the port's two output registers.
  bool write(std::uint16_t address, std::uint8_t value);
  bool isStatusRead(std::uint16_t address) const;
  OutputRegisters lines() const { return lines_; }
  std::uint8_t pins() const { return pins_; }

 private:
  void setOutputs(OutputRegisters lines);

  int portBase_ = 0;
  OutputRegisters lines_;
  std::uint8_t pins_ = 0;
};

class ScanRecorder final : public PortAccess, public Pacer {
 public:
  // Starts an empty record of the port at portBase, whose lines stand at `lines`.
  void begin(int portBase, OutputRegisters lines);

  void portWrite(std::uint16_t address, std::uint8_t value) override;
  // A status read records its byte and answers 0: the real value comes with the replay.
  std::uint8_t portRead(std::uint16_t address) override;
  void wait(std::uint64_t iterations) override;

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  OutputRegisters lines() const { return port_.lines(); }

 private:
  FollowedPort port_;
  std::vector<std::uint8_t> bytes_;
};

// A replay that left the record: the scan's writes depended on its reads after all, or it ran
// on another state than the record. A programming error, never a fault of the hardware.
class ReplayMismatch : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class ScanReplayer final : public PortAccess, public Pacer {
 public:
  // Replays a record of the port at portBase, whose lines stood at `lines` when it began.
  // samples: the chip's sample of each recorded byte, or empty when the exchange failed: every
  // status read then gives FFh, the value of an absent UART. Both spans must outlive the replay.
  void begin(int portBase, OutputRegisters lines, std::span<const std::uint8_t> recorded,
             std::span<const std::uint8_t> samples);
  // Throws ReplayMismatch unless the replay made every recorded byte.
  void finish() const;

  // Both throw ReplayMismatch where the replay leaves the record.
  void portWrite(std::uint16_t address, std::uint8_t value) override;
  std::uint8_t portRead(std::uint16_t address) override;
  // Takes the wait's bytes from the record at once: the chip has already waited.
  void wait(std::uint64_t iterations) override;

  // The index of the byte that the latest access made (0 before the first): a trace takes its
  // time on the wire from it.
  std::size_t currentByte() const { return currentByte_; }
  OutputRegisters lines() const { return port_.lines(); }

 private:
  std::size_t take(std::uint8_t pins);

  FollowedPort port_;
  std::span<const std::uint8_t> recorded_;
  std::span<const std::uint8_t> samples_;
  std::size_t next_ = 0;
  std::size_t currentByte_ = 0;
};

}  // namespace pellamorvint
