#pragma once
// The live values of the screen, rewritten once per pass after the scan.

#include "model/controller_state.h"
#include "screen/screen_device.h"

namespace pellamorvint {

void StatusView(ControllerState& state, ScreenDevice& screen);

}  // namespace pellamorvint
