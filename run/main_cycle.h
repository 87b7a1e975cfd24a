#pragma once
// The program's one loop: bring the screen up, set the start values, then pass after pass act
// on the last key, exchange all words with the module, wait, refresh the values and read the
// next key without waiting, until the key is Esc.

#include <cstdint>
#include <span>

#include "controller/keyboard.h"
#include "iolink/scan_runner.h"
#include "model/busy_delay.h"
#include "model/controller_state.h"
#include "model/start_values.h"
#include "run/pass_hook.h"
#include "screen/screen_device.h"

namespace pellamorvint {

// The platform services of one run, chosen in app/main.cpp, and the hooks of the run.
struct Devices {
  ScreenDevice& screen;
  Keyboard& keyboard;
  ScanRunner& scan;  // the scan of each pass, on the chosen line back-end
  Pacer& pacer;      // the pass delay
  // Everything else that takes part in each pass, in this order: the run's files, the control
  // hub, ... (run/pass_hook.h).
  std::span<PassHook* const> hooks = {};
};

// Runs start-up, the passes and the shutdown; returns the number of passes run.
std::uint64_t MainCycle(ControllerState& state, const Devices& devices,
                        const StartValues& start = {});

// The steps of MainCycle, for the self-test, which runs the same passes with outputs of its own
// instead of keys. StartUp draws the screen and sets the start values but reads no key.
void StartUp(ControllerState& state, const Devices& devices, const StartValues& start = {});
// Key commands on state.keyText, the scan, the pass delay and the status view; no key read.
void RunPass(ControllerState& state, const Devices& devices);
void ShutDown(const Devices& devices);

}  // namespace pellamorvint
