// Any stream of keys, one per pass, through the whole main cycle: the key commands, the scan on
// the simulated module, the busy delay and the live status view on a headless screen device.
// At every key read (the end of each pass) the state record must hold its invariants, and no
// screen operation may fail: the program's own values never make the device refuse.
//
// Input: key texts, one byte each, or byte 0 followed by a scan code; a 0 at the very end is a
// read that finds no key. Esc ends the run as it does for the user; so does the end of the input.

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/simulated_run.h"
#include "fuzz/state_invariants.h"
#include "iolink/uart_lines.h"

using namespace pellamorvint;
using pellamorvint::fuzzing::ByteReader;
using pellamorvint::fuzzing::checkInvariants;
using pellamorvint::fuzzing::require;
using pellamorvint::fuzzing::runMainCycle;
using pellamorvint::fuzzing::SimulatedRun;

namespace {

// Gives the fuzzer's keys, one per read, and checks the state at each read.
class CheckingKeyboard : public Keyboard {
 public:
  CheckingKeyboard(ByteReader& input, const ControllerState& state, const ScreenDevice& screen)
      : input_(input), state_(state), screen_(screen) {}

  std::string readKey() override {
    checkInvariants(state_, screen_);
    std::uint8_t first = 0;
    if (!input_.byte(first)) return escKeyText;
    if (first != 0) return std::string(1, static_cast<char>(first));
    std::uint8_t scanCode = 0;
    if (!input_.byte(scanCode)) return {};
    return std::string{'\0', static_cast<char>(scanCode)};
  }

 private:
  ByteReader& input_;
  const ControllerState& state_;
  const ScreenDevice& screen_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto run = std::make_unique<SimulatedRun>();
  ByteReader input(data, size);
  CheckingKeyboard keyboard(input, run->state, run->screen);
  runMainCycle(*run, keyboard);
  require(!run->screen.inGraphicsMode(), "the display was not given back at the end");
  return 0;
}
