#pragma once
// What must hold of the state record and the screen between passes, whatever the keys or the
// requests of other programs were: the fuzz targets that run the main cycle check it at every
// key read.

#include "fuzz/fuzz_support.h"
#include "iolink/uart_lines.h"
#include "model/controller_state.h"
#include "screen/screen_device.h"

namespace pellamorvint::fuzzing {

inline bool imageIsBits(const BitImage& image) {
  for (const auto& word : image) {
    for (std::uint8_t bit : word) {
      if (bit > 1) return false;
    }
  }
  return true;
}

inline void checkInvariants(const ControllerState& state, const ScreenDevice& screen) {
  require(state.comPort >= 1 && state.comPort <= 4, "comPort outside 1-4");
  require(state.cpuDelay >= 1.0f && state.cpuDelay <= 9999.0f, "cpuDelay outside 1-9999");
  require(state.highestWord >= 0 && state.highestWord <= 15, "highestWord outside 0-15");
  require(state.selectedWord >= 0 && state.selectedWord <= state.highestWord,
          "selectedWord outside 0-highestWord");
  require(state.spinnerPhase >= 0 && state.spinnerPhase <= 3, "spinnerPhase outside 0-3");
  require(state.analogueValue >= 0 && state.analogueValue <= 255, "analogueValue outside 0-255");
  require(state.ttlInput == 0 || state.ttlInput == 1, "ttlInput not 0 or 1");
  require(imageIsBits(state.outputImage), "an output image element is not 0 or 1");
  require(imageIsBits(state.inputImage), "an input image element is not 0 or 1");
  require(state.keyText.size() <= 2, "keyText longer than two characters");
  require(state.portBase == 0 || state.portBase == portBaseFor(comIndexOf(state.comPort)),
          "portBase does not follow comPort");
  require(screen.inGraphicsMode(), "the screen left the graphics mode during the run");
  require(screen.cursorRow() >= 1 && screen.cursorRow() <= 25, "text cursor row outside 1-25");
  require(screen.cursorColumn() >= 1 && screen.cursorColumn() <= 81,
          "text cursor column outside 1-81");
}

}  // namespace pellamorvint::fuzzing
