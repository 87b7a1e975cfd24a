#include "platform/bitbang/adapter_guardian.h"

#include <cstdint>

#include "platform/bitbang/bitbang_pins.h"

namespace pellamorvint {

namespace {

// The dead program's claim on the USB interface goes as the kernel closes its descriptors,
// perhaps after the pipe that told the guardian: about two seconds of tries at 50 ms each.
constexpr int openTries = 40;
// The resting byte's sample comes back within a few milliseconds; four pauses are 200 ms.
constexpr int sampleTries = 4;

// The resting byte is on the pins once the chip has sampled it.
bool writeRestingByte(FtdiChip& chip, const std::function<void()>& pause) {
  const std::uint8_t resting[] = {restingPins};
  if (chip.write(resting) != 1) return false;
  std::uint8_t sample = 0;
  for (int tries = 0; tries < sampleTries; ++tries) {
    const int got = chip.read({&sample, 1});
    if (got < 0) return false;
    if (got == 1) return true;
    pause();
  }
  return false;
}

}  // namespace

void GuardianWatch::take(char news) {
  switch (static_cast<GuardianNews>(news)) {
    case GuardianNews::inBitBang:
      inBitBang = true;
      break;
    case GuardianNews::notInHand:
      inBitBang = false;
      break;
    case GuardianNews::givenBack:
      givenBack = true;
      break;
  }
}

PutBackResult putAdapterBack(FtdiChip& chip, const GuardedAdapter& adapter, bool inBitBang,
                             const std::function<void()>& pause) {
  ChipOpenResult opened = ChipOpenResult::failed;
  for (int tries = 0; tries < openTries; ++tries) {
    opened = chip.open(adapter.openString, adapter.chipInterface);
    if (opened != ChipOpenResult::failed) break;
    pause();
  }
  if (opened == ChipOpenResult::notFound) return {PutBackResult::Outcome::adapterGone, {}};
  if (opened != ChipOpenResult::opened) {
    return {PutBackResult::Outcome::failed,
            "it could not be opened (libftdi1: " + chip.lastError() + ")"};
  }
  // Every step is tried whatever became of the one before, the mode's reset last: it is what
  // gives the pins back to the UART and the interface to the serial driver, and a step that
  // failed (a sample that never came back) does not keep the next from reaching the chip. The
  // first failure is the one told.
  PutBackResult result{PutBackResult::Outcome::putBack, {}};
  const auto step = [&](bool done, const std::string& failure) {
    if (done || result.outcome == PutBackResult::Outcome::failed) return;
    result = {PutBackResult::Outcome::failed, failure};
  };
  const auto withError = [&](const char* what) {
    const std::string error = chip.lastError();
    return error.empty() ? std::string(what) : std::string(what) + " (libftdi1: " + error + ")";
  };
  step(chip.purgeBuffers(), withError("its buffers could not be purged"));
  if (inBitBang) {
    step(writeRestingByte(chip, pause),
         withError("the resting byte's sample did not come back, so its lines may not have come "
                   "to rest first"));
  }
  step(chip.setBitMode(0x00, BitMode::synchronousBitBang),
       withError("its pins could not be made inputs"));
  const bool reset = chip.setBitMode(0x00, BitMode::reset);
  step(reset, withError("leaving bit-bang mode failed"));
  result.uartModeAgain = reset;
  chip.close();
  return result;
}

}  // namespace pellamorvint
