#pragma once
// The key commands: act on the key read at the end of the previous pass.

#include "model/controller_state.h"
#include "screen/screen_device.h"

namespace pellamorvint {

void KeyCommands(ControllerState& state, ScreenDevice& screen);

}  // namespace pellamorvint
