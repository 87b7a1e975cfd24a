#pragma once
// A screen device on a display that only counts what it is asked to do.

#include <string>

#include "screen/display.h"
#include "screen/screen_device.h"

namespace pellamorvint::testing {

class RecordingDisplay : public Display {
 public:
  bool enterGraphicsMode(Frame&) override { return ++entered, canShowMode; }
  void present(Frame&) override { ++presented; }
  void restoreStartMode() override { ++restored; }
  void showMessage(const std::string& message) override { lastMessage = message; }

  bool canShowMode = true;
  int entered = 0;
  int presented = 0;
  int restored = 0;
  std::string lastMessage;
};

// A device already in the graphics mode and cleared, as the main cycle leaves it.
struct ScreenFixture {
  RecordingDisplay display;
  ScreenDevice screen{display};
  ScreenFixture() {
    screen.setGraphicsMode();
    screen.clearScreen();
  }
  int pixel(int x, int y) const { return screen.frame().at(x, y); }
};

}  // namespace pellamorvint::testing
