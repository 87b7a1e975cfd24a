#pragma once
// What takes part in a pass besides the seed's own devices (the screen, the keyboard, the scan
// and the pacer): the files the run writes as it goes, the control hub with its endpoints, and
// whatever endpoint comes next. The main cycle knows them only through this interface, and calls
// every hook, in the order the run lists them, at each of these places of a pass:
//
//   runStarted        the display is up and shows the first frame; no pass has run yet
//   afterKeyCommands  step 1, after the pass's key: may change the state and the screen, as a
//                     key does
//   afterScan         the scan has put this pass's outputs on the wire and read the inputs
//   passEnded         the status view is drawn and presented: the values as the screen shows them
//   atKeyRead         beside the key read, without waiting; a hook that answers true ends the run
//                     there, as Esc does
//
// All of them run on the main cycle's thread, and none may wait: a hook that could be held up
// by someone outside (a client, a broker, a disk) hands its work to a thread of its own.

#include "model/controller_state.h"
#include "screen/screen_device.h"

namespace pellamorvint {

class PassHook {
 public:
  virtual ~PassHook() = default;
  virtual void runStarted(const ControllerState& /*state*/) {}
  virtual void afterKeyCommands(ControllerState& /*state*/, ScreenDevice& /*screen*/) {}
  virtual void afterScan(const ControllerState& /*state*/) {}
  virtual void passEnded(const ControllerState& /*state*/, const ScreenDevice& /*screen*/) {}
  virtual bool atKeyRead() { return false; }
};

}  // namespace pellamorvint
