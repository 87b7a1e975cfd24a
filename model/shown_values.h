#pragma once
// The values of the screen that a record of the run follows: the value log writes a row, and a
// watching control client gets an event, for each pass in which one of them changed. The delay
// and the selected word are not among them (the value log has no column for them), and neither
// is the volt text, which follows the analogue value.

#include <array>

#include "model/controller_state.h"

namespace pellamorvint {

struct ShownValues {
  int comPort = 0;
  int words = 0;                    // highestWord + 1
  std::array<int, wordCount> qw{};  // words 0 to words - 1; 0 beyond
  std::array<int, wordCount> iw{};
  int analogueValue = 0;
  int ttlInput = 0;
  bool operator==(const ShownValues&) const = default;
};

inline ShownValues shownValuesOf(const ControllerState& state) {
  ShownValues shown;
  shown.comPort = state.comPort;
  shown.words = state.highestWord + 1;
  for (int word = 0; word < shown.words; ++word) {
    shown.qw[static_cast<std::size_t>(word)] = wordValue(state.outputImage, word);
    shown.iw[static_cast<std::size_t>(word)] = wordValue(state.inputImage, word);
  }
  shown.analogueValue = state.analogueValue;
  shown.ttlInput = state.ttlInput;
  return shown;
}

}  // namespace pellamorvint
