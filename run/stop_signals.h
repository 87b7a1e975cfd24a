#pragma once
// Ways a run ends from outside its keys: a stop signal or a closed window. SIGTERM, SIGHUP and a
// SIGINT from outside end the run the way Esc does, so the screen is cleared and given back, the
// lines are released and the trace is complete. (In the terminal Ctrl-C is a key, not a
// signal.) The handler only raises a flag; the keyboard wrapper turns it into the Esc key text
// at the next key read, at the end of the pass. A stop signal that was ignored when the program
// started (nohup, a background job of a shell without job control) stays ignored.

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

// Puts a close request of the display's own keyboard (the window closed) ahead of the keys read
// through `keys`, so that it ends the run at once, also while a --keys script is still being
// typed. Without a keyboard of the display (nullptr) it only passes the keys on.
class StopOnCloseKeyboard : public Keyboard {
 public:
  StopOnCloseKeyboard(Keyboard& keys, const Keyboard* device) : keys_(keys), device_(device) {}
  std::string readKey() override {
    return device_ != nullptr && device_->closeRequested() ? escKeyText : keys_.readKey();
  }

 private:
  Keyboard& keys_;
  const Keyboard* device_;
};

}  // namespace pellamorvint
