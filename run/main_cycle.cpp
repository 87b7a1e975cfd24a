#include "run/main_cycle.h"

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
  for (PassHook* hook : devices.hooks) hook->runStarted(state);
}

// One pass. A key takes effect in the pass after the one that read it.
// The hooks (other programs' requests) come after the key, and see the scan that sent what they
// changed.
void RunPass(ControllerState& state, const Devices& devices) {
  KeyCommands(state, devices.screen);
  for (PassHook* hook : devices.hooks) hook->afterKeyCommands(state, devices.screen);
  devices.scan.runScan(state);
  for (PassHook* hook : devices.hooks) hook->afterScan(state);
  // The pass delay's limit is 10 x cpuDelay rounded to single, as the loop saw it.
  BusyDelay(static_cast<float>(10.0 * static_cast<double>(state.cpuDelay)), devices.pacer);
  StatusView(state, devices.screen);
  devices.screen.present();
  for (PassHook* hook : devices.hooks) hook->passEnded(state, devices.screen);
}

namespace {

// The key, and beside it what the hooks take in since the last key read, without waiting; a
// hook that asks for the end (a stop request) ends the run here, as Esc would. Every hook is
// asked, whichever asked first.
std::string readKeyAndRequests(const Devices& devices) {
  std::string key = devices.keyboard.readKey();
  bool stop = false;
  for (PassHook* hook : devices.hooks) stop = hook->atKeyRead() || stop;
  return stop ? escKeyText : key;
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
