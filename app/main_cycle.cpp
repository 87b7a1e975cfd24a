#include "app/main_cycle.h"

#include "controller/key_commands.h"
#include "screen/static_frame.h"
#include "screen/status_view.h"

namespace pellamorvint {

namespace {

// The spinner starts at its first phase and word 0 is selected, whatever the start values.
void setStartValues(ControllerState& state, const StartValues& start) {
  state.comPort = start.comPort;
  state.cpuDelay = start.cpuDelay;
  state.spinnerPhase = 0;
  state.highestWord = start.highestWord;
  state.selectedWord = 0;
}

}  // namespace

void StartUp(ControllerState& state, const Devices& devices, const StartValues& start) {
  ScreenDevice& screen = devices.screen;
  screen.setGraphicsMode();
  screen.clearScreen();
  StaticFrame(screen);
  setStartValues(state, start);
  drawWordSelectMarker(screen, state);
  state.outputImage = BitImage{};
  screen.present();
  if (devices.observer != nullptr) devices.observer->runStarted();
}

// One pass. A key takes effect in the pass after the one that read it.
// Other programs' requests come after the key, and a write is answered with the inputs of the
// scan that sent it.
void RunPass(ControllerState& state, const Devices& devices) {
  KeyCommands(state, devices.screen);
  if (devices.control != nullptr) devices.control->afterKeyCommands(state, devices.screen);
  devices.scan.runScan(state);
  if (devices.control != nullptr) devices.control->afterScan(state);
  // The pass delay's limit is 10 x cpuDelay rounded to single, as the loop saw it.
  BusyDelay(static_cast<float>(10.0 * static_cast<double>(state.cpuDelay)), devices.pacer);
  StatusView(state, devices.screen);
  devices.screen.present();
  if (devices.observer != nullptr) devices.observer->passEnded(state);
  if (devices.control != nullptr) devices.control->passEnded(state);
}

namespace {

// The key, and beside it whatever other programs sent since the last key read, without waiting;
// a stop request applied in this pass ends the run here, as Esc would.
std::string readKeyAndRequests(const Devices& devices) {
  std::string key = devices.keyboard.readKey();
  if (devices.control == nullptr) return key;
  devices.control->atKeyRead();
  return devices.control->stopAsked() ? escKeyText : key;
}

}  // namespace

void ShutDown(const Devices& devices) {
  devices.screen.beforeFinalClear();
  devices.screen.clearScreen();
  devices.screen.restoreStartMode();
}

std::uint64_t MainCycle(ControllerState& state, const Devices& devices, const StartValues& start) {
  StartUp(state, devices, start);
  state.keyText = readKeyAndRequests(devices);
  std::uint64_t passes = 0;
  // Esc is tested on the key text alone, before the key commands could see it.
  while (state.keyText != escKeyText) {
    RunPass(state, devices);
    state.keyText = readKeyAndRequests(devices);
    ++passes;
  }
  ShutDown(devices);
  return passes;
}

}  // namespace pellamorvint
