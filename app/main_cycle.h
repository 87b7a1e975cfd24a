#pragma once
// The program's one loop: bring the screen up, set the start values, then pass after pass act
// on the last key, exchange all words with the module, wait, refresh the values and read the
// next key without waiting, until the key is Esc.

#include <cstdint>

#include "control/control_hub.h"
#include "controller/keyboard.h"
#include "iolink/scan_runner.h"
#include "model/busy_delay.h"
#include "model/controller_state.h"
#include "model/start_values.h"
#include "screen/screen_device.h"

namespace pellamorvint {

// Told when the run has started, and of the state at the end of every pass, once the screen
// shows its values: the outputs that the run writes as it goes (the trace, the value log).
class PassObserver {
 public:
  virtual ~PassObserver() = default;
  // The display is up and shows the first frame; no pass has run yet. Until now the run may
  // still end without having shown anything (no screen can be shown), and no output file may
  // change before it.
  virtual void runStarted() {}
  virtual void passEnded(const ControllerState& state) = 0;
};

// The platform services of one run, chosen in app/main.cpp.
struct Devices {
  ScreenDevice& screen;
  Keyboard& keyboard;
  ScanRunner& scan;  // the scan of each pass, on the chosen line back-end
  Pacer& pacer;      // the pass delay
  PassObserver* observer = nullptr;
  ControlHub* control = nullptr;  // requests from other programs (--control), or none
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
