#pragma once
// The simulated module: the default port back-end, a line-level model of a 16-word module on
// COM1 with a loop-back test plug on its inputs.
//
// Supports:
//  - COM1 (3F8h): the modem control register (+4: DTR clock, RTS strobe), the break bit of the
//    line control register (+3: TXD data) and the modem status register (+6: CTS, DSR, DCD).
//  - COM2 to COM4: ports with nothing attached; their modem status reads 0.
//  - The module's shift registers, output latches, input snapshot, analogue triangle and TTL
//    pattern, decoded from the line edges alone; it never looks at the program's state.
//  - Wiring faults on command (ModuleFaults): stuck input bits, bridged words, no module at all.
// Does not support:
//  - Serial characters, baud rates, interrupts or the UART's own loop-back mode. Every other
//    UART register, and every address outside COM1 to COM4, reads FFh and ignores writes.
// Accesses are plain memory operations: no system call, no wait.

#include <array>
#include <cstdint>

#include "iolink/port_access.h"
#include "model/controller_state.h"

namespace pellamorvint {

// The COM port the module hangs on: COM1.
inline constexpr int simulatedModuleComIndex = 0;

// Faults of the module's wiring, for testing the self-test's diagnosis: as if the loop-back plug
// or the module had them. None by default.
struct ModuleFaults {
  std::array<std::uint8_t, wordCount> stuckLow{};   // input bits that always read 0
  std::array<std::uint8_t, wordCount> stuckHigh{};  // input bits that always read 1
  // For each word, the word whose outputs its inputs show (bridged), or -1 for its own.
  std::array<int, wordCount> inputsFromWord = [] {
    std::array<int, wordCount> own{};
    own.fill(-1);
    return own;
  }();
  bool nothingAttached = false;  // COM1 too reads as a port with no module on it
};

class SimulatedModule final : public PortAccess {
 public:
  SimulatedModule() = default;
  explicit SimulatedModule(const ModuleFaults& faults) : faults_(faults) {}

  void portWrite(std::uint16_t address, std::uint8_t value) override;
  std::uint8_t portRead(std::uint16_t address) override;

  // Frames started since power-on (each opening strobe starts one).
  std::uint64_t framesStarted() const { return framesStarted_; }

 private:
  void setModemControl(std::uint8_t value);
  void setLineControl(std::uint8_t value);
  std::uint8_t modemStatus() const;
  void strobeRises();
  void clockRises();
  std::uint8_t inputWordSeen(int word) const;

  // Line levels as the module sees them; a UART after reset drives DTR and RTS off and no break.
  bool dtr_ = false;
  bool rts_ = false;
  bool txd_ = true;

  bool clockSinceStrobe_ = false;
  int wordPointer_ = 0;  // k: the word being exchanged; 16 once past the last word
  int bitCounter_ = 0;   // j: bits clocked since the last strobe, held at 8
  std::uint8_t incomingByte_ = 0;
  std::array<std::uint8_t, wordCount> outputLatches_{};
  std::array<std::uint8_t, wordCount> inputSnapshot_{};
  std::uint8_t analogueSnapshot_ = 0;
  bool ttlInput_ = false;
  std::uint64_t framesStarted_ = 0;
  ModuleFaults faults_;
};

}  // namespace pellamorvint
