#pragma once
// A display that shows nothing and counts what the screen device asks of it.

#include <string>

#include "screen/display.h"

namespace pellamorvint::testing {

class RecordingDisplay : public Display {
 public:
  bool enterGraphicsMode(Frame&) override { return ++entered, canShowMode; }
  // As a display that keeps up: every changed cell counts as shown, so that the cells a later
  // step changes stand out.
  void present(Frame& frame) override {
    ++presented;
    frame.changedCells.reset();
  }
  void restoreStartMode() override { ++restored; }
  void showMessage(const std::string& message) override { lastMessage = message; }

  bool canShowMode = true;
  int entered = 0;
  int presented = 0;
  int restored = 0;
  std::string lastMessage;
};

}  // namespace pellamorvint::testing
