#pragma once
// An endpoint of the control hub that also shows the screen and takes the program's keys
// elsewhere: the web page. The run gives it the display and the keyboard as they are composed,
// and uses what it hands back in their place, so that every frame the display is given reaches
// it and its keys are read as keys, one a pass, after the run's own.

#include "control/control_endpoint.h"
#include "controller/keyboard.h"
#include "screen/display.h"

namespace pellamorvint {

class ScreenEndpoint : public ControlEndpoint {
 public:
  // The display of the run, wrapped; the wrapper lives as long as the endpoint.
  virtual Display& watch(Display& shown) = 0;
  // The run's keyboard, with the endpoint's keys read after its own.
  virtual Keyboard& keysAfter(Keyboard& keys) = 0;
};

}  // namespace pellamorvint
