#pragma once
// The whole main cycle on the simulated module and a headless screen device, for the fuzz
// targets that drive it with a keyboard of their own: every key read is theirs to check.

#include <cstdint>
#include <span>

#include "fuzz/fuzz_support.h"
#include "model/controller_state.h"
#include "model/illegal_function_call.h"
#include "platform/headless/headless_display.h"
#include "platform/simulator/simulated_module.h"
#include "run/main_cycle.h"
#include "screen/screen_device.h"
#include "tests/support/no_wait_pacer.h"

namespace pellamorvint::fuzzing {

using testing::NoWaitPacer;

struct SimulatedRun {
  HeadlessDisplay display;
  ScreenDevice screen{display};
  SimulatedModule module;
  NoWaitPacer pacer;
  ControllerState state;
};

// Runs the main cycle to its end (the keyboard's Esc). A screen operation that fails with the
// program's own values is a finding.
inline void runMainCycle(SimulatedRun& run, Keyboard& keyboard, PassHook* hook = nullptr) {
  try {
    DirectScanRunner scan(run.module, run.pacer);
    PassHook* const hooks[] = {hook};
    const std::span<PassHook* const> present(hooks, hook != nullptr ? 1 : 0);
    MainCycle(run.state, Devices{run.screen, keyboard, scan, run.pacer, present});
  } catch (const IllegalFunctionCall&) {
    fail("a screen operation failed with the program's own values");
  }
}

}  // namespace pellamorvint::fuzzing
