#pragma once
// The screen device and the plain model side by side. Each call goes to both; afterwards the
// two must agree on whether the call was refused, the cursor, both colours, the pen and the
// pixel rows the model touched. Before each present every pixel is compared, and the
// changed-cell record is held to its promise: a cell whose pixels differ from what the display
// last showed is marked. (Comparing all pixels after every call would spend the fuzzer's time
// on comparing; a stray pixel stays in the frame until the next present finds it.)

#include <array>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "fuzz/screen_model.h"
#include "model/illegal_function_call.h"
#include "screen/display.h"
#include "screen/screen_device.h"

namespace pellamorvint::fuzzing {

class RememberingDisplay : public Display {
 public:
  bool enterGraphicsMode(Frame&) override { return offersMode; }
  void present(Frame& frame) override {
    shown = frame.pixels;
    frame.changedCells.reset();
  }
  void restoreStartMode() override {}

  bool offersMode = true;
  std::array<std::uint8_t, frameWidth * frameHeight> shown{};
};

class ScreenPair {
 public:
  RememberingDisplay display;
  ScreenDevice device{display};
  ScreenModel model;

  // Runs one call on the device; the model has already said whether it accepts it.
  template <class Call>
  void expect(bool modelAccepts, Call&& deviceCall) {
    bool deviceAccepted = true;
    try {
      deviceCall();
    } catch (const IllegalFunctionCall&) {
      deviceAccepted = false;
    }
    // Any other exception leaves the target, and libFuzzer reports it.
    if (deviceAccepted != modelAccepts) {
      fail(deviceAccepted ? "the device took a call the rules refuse"
                          : "the device refused a call the rules allow");
    }
    compareState();
    compareRows(model.touchedFirstRow, model.touchedLastRow);
    model.touchedFirstRow = frameHeight;
    model.touchedLastRow = -1;
  }

  // The whole picture and the changed cells; then the display is shown the frame.
  void present() {
    compareState();
    compareRows(0, frameHeight - 1);
    checkChangedCells();
    device.present();
  }

 private:
  void compareState() const {
    const Frame& frame = device.frame();
    require(frame.palette == egaDefaultPalette && frame.border == 0,
            "the palette or border changed");
    require(device.inGraphicsMode() == model.graphics, "graphics mode differs");
    require(device.cursorRow() == model.row && device.cursorColumn() == model.column,
            "text cursor differs");
    require(device.textColour() == model.textColour, "text colour differs");
    require(device.penX() == model.penX && device.penY() == model.penY, "pen position differs");
    require(device.penColour() == model.penColour, "pen colour differs");
  }

  void compareRows(int firstRow, int lastRow) const {
    if (firstRow > lastRow) return;
    const std::size_t start = static_cast<std::size_t>(firstRow * frameWidth);
    const std::size_t count = static_cast<std::size_t>((lastRow - firstRow + 1) * frameWidth);
    if (std::memcmp(&device.frame().pixels[start], &model.pixels[start], count) != 0)
      fail("pixels differ from the rules");
  }

  void checkChangedCells() const {
    const Frame& frame = device.frame();
    for (int y = 0; y < frameHeight; ++y) {
      const std::size_t rowStart = static_cast<std::size_t>(y * frameWidth);
      if (std::memcmp(&frame.pixels[rowStart], &display.shown[rowStart], frameWidth) == 0) continue;
      for (int column = 0; column < textColumns; ++column) {
        const std::size_t start = rowStart + static_cast<std::size_t>(column * cellWidth);
        if (std::memcmp(&frame.pixels[start], &display.shown[start], cellWidth) == 0) continue;
        if (!frame.changedCells.test(
                static_cast<std::size_t>(Frame::cellIndex(y / cellHeight, column)))) {
          fail("a changed cell is not marked as changed");
        }
      }
    }
  }
};

}  // namespace pellamorvint::fuzzing
