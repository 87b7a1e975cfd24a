#pragma once
// SIGTERM, SIGHUP and a SIGINT from outside end the run the way Esc does, so the screen is
// cleared and given back, the lines are released and the trace is complete. (In the terminal
// Ctrl-C is a key, not a signal.) The handler only raises a flag; the keyboard wrapper turns
// it into the Esc key text at the next key read, at the end of the pass.

#include <string>

#include "controller/keyboard.h"

namespace pellamorvint {

void installStopSignals();
bool stopRequested();
// For tests: as if a stop signal had come.
void requestStop();

class StopOnSignalKeyboard : public Keyboard {
 public:
  explicit StopOnSignalKeyboard(Keyboard& keys) : keys_(keys) {}
  std::string readKey() override { return stopRequested() ? escKeyText : keys_.readKey(); }

 private:
  Keyboard& keys_;
};

}  // namespace pellamorvint
