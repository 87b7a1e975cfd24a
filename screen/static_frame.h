#pragma once
// The fixed part of the screen, drawn once at start-up.

#include "model/controller_state.h"
#include "screen/screen_device.h"

namespace pellamorvint {

// Title, credit line, labels, help lines, table headers, boxes and stop hint.
void StaticFrame(ScreenDevice& screen);
// The word-select marker at the selected word's row, drawn after the start values are set.
void drawWordSelectMarker(ScreenDevice& screen, const ControllerState& state);

}  // namespace pellamorvint
