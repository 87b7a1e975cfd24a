#pragma once
// The live values of the screen, rewritten once per pass after the scan.

#include <string>

#include "model/controller_state.h"
#include "screen/screen_device.h"

namespace pellamorvint {

void StatusView(ControllerState& state, ScreenDevice& screen);

// The analogue value in volts as the screen shows it, four characters: "5.00", ".500", ".000".
std::string voltsShown(int analogueValue);

}  // namespace pellamorvint
