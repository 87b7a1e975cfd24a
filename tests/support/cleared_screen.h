#pragma once
// A screen device in the graphics mode and cleared, as the main cycle leaves it before the
// static frame, on a display that counts its calls. screen.present() marks every cell as shown,
// so the cells that the next step changes can be told apart.

#include <cstddef>

#include "screen/frame.h"
#include "screen/screen_device.h"
#include "support/recording_display.h"

namespace pellamorvint::testing {

struct ClearedScreen {
  RecordingDisplay display;
  ScreenDevice screen{display};

  ClearedScreen() {
    screen.setGraphicsMode();
    screen.clearScreen();
  }
  const Frame& frame() const { return screen.frame(); }
  std::size_t changedCellCount() const { return screen.frame().changedCells.count(); }
  // (row, column) counted from 1, as the screen's text cursor counts them.
  bool changed(int row, int column) const {
    return screen.frame().changedCells.test(
        static_cast<std::size_t>(Frame::cellIndex(row - 1, column - 1)));
  }
};

}  // namespace pellamorvint::testing
