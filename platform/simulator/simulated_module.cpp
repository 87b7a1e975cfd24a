#include "platform/simulator/simulated_module.h"

#include "iolink/uart_lines.h"

namespace pellamorvint {

namespace {

// The analogue input rises by one count per frame from 0 to 255 and falls back again.
std::uint8_t triangleAt(std::uint64_t frame) {
  const auto phase = static_cast<int>(frame % 510);
  return static_cast<std::uint8_t>(phase <= 255 ? phase : 510 - phase);
}

// The TTL input is high for frames 16 to 31 of every 32.
bool ttlAt(std::uint64_t frame) {
  return frame % 32 >= 16;
}

}  // namespace

void SimulatedModule::portWrite(std::uint16_t address, std::uint8_t value) {
  const std::optional<UartRegister> reached = uartRegisterAt(address);
  // Writes to the empty ports go nowhere; the lines lead to no module.
  if (!reached || reached->comIndex != simulatedModuleComIndex) return;
  if (reached->offset == modemControlOffset) setModemControl(value);
  if (reached->offset == lineControlOffset) setLineControl(value);
}

std::uint8_t SimulatedModule::portRead(std::uint16_t address) {
  const std::optional<UartRegister> reached = uartRegisterAt(address);
  if (!reached || reached->offset != modemStatusOffset) return absentUartValue;
  const bool moduleThere = reached->comIndex == simulatedModuleComIndex && !faults_.nothingAttached;
  return moduleThere ? modemStatus() : 0;
}

void SimulatedModule::setModemControl(std::uint8_t value) {
  const bool rts = (value & mcrRts) != 0;
  const bool dtr = (value & mcrDtr) != 0;
  // A write that raises both lines at once is never made by the scan; take the strobe first.
  const bool strobeEdge = rts && !rts_;
  const bool clockEdge = dtr && !dtr_;
  rts_ = rts;
  dtr_ = dtr;
  if (strobeEdge) strobeRises();
  if (clockEdge) clockRises();
}

void SimulatedModule::setLineControl(std::uint8_t value) {
  txd_ = (value & lcrBreak) == 0;
}

void SimulatedModule::strobeRises() {
  if (!clockSinceStrobe_) {
    // A strobe with no clock before it starts a frame: snapshot the inputs, point at word 0.
    const std::uint64_t frame = framesStarted_++;
    wordPointer_ = 0;
    // The loop-back plug joins each output word to its input.
    for (int word = 0; word < wordCount; ++word) inputSnapshot_[word] = inputWordSeen(word);
    analogueSnapshot_ = triangleAt(frame);
    ttlInput_ = ttlAt(frame);
  } else {
    if (wordPointer_ < wordCount) outputLatches_[wordPointer_++] = incomingByte_;
  }
  clockSinceStrobe_ = false;
  bitCounter_ = 0;
  incomingByte_ = 0;  // bits not clocked in before the next strobe latch as 0
}

void SimulatedModule::clockRises() {
  clockSinceStrobe_ = true;
  if (bitCounter_ >= bitsPerWord) return;  // a ninth clock shifts nothing the latch keeps
  if (txd_) incomingByte_ |= static_cast<std::uint8_t>(1u << bitCounter_);
  ++bitCounter_;
}

std::uint8_t SimulatedModule::inputWordSeen(int word) const {
  const int wiredTo = faults_.inputsFromWord[word] < 0 ? word : faults_.inputsFromWord[word];
  const std::uint8_t looped = outputLatches_[wiredTo];
  return static_cast<std::uint8_t>((looped & ~faults_.stuckLow[word]) | faults_.stuckHigh[word]);
}

std::uint8_t SimulatedModule::modemStatus() const {
  std::uint8_t status = 0;
  const bool inWord = wordPointer_ < wordCount && bitCounter_ < bitsPerWord;
  if (inWord && (inputSnapshot_[wordPointer_] >> bitCounter_ & 1)) status |= msrDcd;
  if (inWord && wordPointer_ == 0 && (analogueSnapshot_ >> (7 - bitCounter_) & 1)) {
    status |= msrDsr;
  }
  if (ttlInput_) status |= msrCts;
  return status;
}

}  // namespace pellamorvint
