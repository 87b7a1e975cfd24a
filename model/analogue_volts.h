#pragma once
// The analogue input in volts, by the rule the screen shows it by. The value log, the control
// interface's state, the MQTT bridge and the self-test's report all give the volts as the
// screen does, so the rule lives here, below every one of them.

#include <string>

namespace pellamorvint {

// The analogue value (0-255 counts) in volts as the screen shows it, four characters: "5.00",
// ".500", ".000".
std::string voltsShown(int analogueValue);

}  // namespace pellamorvint
