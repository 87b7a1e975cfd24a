#pragma once
// The program's one loop: bring the screen up, set the start values, then pass after pass act
// on the last key, exchange all words with the module, wait, refresh the values and read the
// next key without waiting, until the key is Esc.

#include <cstdint>

#include "controller/busy_delay.h"
#include "controller/controller_state.h"
#include "controller/keyboard.h"
#include "iolink/scan_runner.h"
#include "screen/screen_device.h"

namespace pellamorvint {

// The platform services of one run, chosen in app/main.cpp.
struct Devices {
  ScreenDevice& screen;
  Keyboard& keyboard;
  ScanRunner& scan;  // the scan of each pass, on the chosen line back-end
  Pacer& pacer;      // the pass delay
};

// Runs start-up, the passes and the shutdown; returns the number of passes run.
std::uint64_t MainCycle(ControllerState& state, const Devices& devices);

}  // namespace pellamorvint
