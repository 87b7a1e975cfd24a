#include "controller/key_commands.h"

namespace pellamorvint {

// Placeholder until the commands are written: only the port base follows the port number.
void KeyCommands(ControllerState& state, ScreenDevice&) { state.portBase = portBaseFor(state.comPort); }

}  // namespace pellamorvint
