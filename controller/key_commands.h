#pragma once
// The key commands: act on the key read at the end of the previous pass.
//
// The rules they follow are also open to commands from other programs (the control interface),
// so that a setting changed from outside keeps the same ranges, the same snap of the delay and
// the same screen as when it is changed by keys.

#include <cstdint>

#include "model/controller_state.h"
#include "screen/screen_device.h"

namespace pellamorvint {

void KeyCommands(ControllerState& state, ScreenDevice& screen);

inline constexpr int comPortLowest = 1;
inline constexpr int comPortHighest = 4;
inline constexpr float delayLowest = 1.0f;
inline constexpr float delayHighest = 9999.0f;

// The port (1-4); the port base follows it at once, as it does on every pass.
void setComPort(ControllerState& state, int comPort);
// The delay, within its limits, then snapped as on every pass: 94 < delay < 106 becomes 100.
void setDelay(ControllerState& state, float delay);
// The number of words (1-16). When the chain shrinks, the table rows above its new highest word
// are blanked, as W blanks them when it wraps, so that the screen never shows a stale row; a
// selected word that is no longer in the chain gives way to word 0, as after W's wrap.
void setWordCount(ControllerState& state, ScreenDevice& screen, int words);
// Selects a word of the chain (0-highestWord) and moves the marker to it.
void selectWord(ControllerState& state, ScreenDevice& screen, int word);
// Every bit of all 16 output words, as H (1) and L (0) set them.
void setAllOutputs(ControllerState& state, std::uint8_t level);

}  // namespace pellamorvint
