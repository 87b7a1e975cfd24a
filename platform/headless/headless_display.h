#pragma once
// The headless display: shows nothing, so runs work without a window or a terminal (CI,
// scripted checks, screenshots). Supports: every screen operation, --screenshot through the
// wrapper in png_screenshot.h. Has no message line: the program writes its messages on
// standard error at once. No keyboard: with --keys the run ends as by Esc when the script is
// used up, without it the run goes on until a signal ends it.

#include <string>

#include "screen/display.h"

namespace pellamorvint {

class HeadlessDisplay : public Display {
 public:
  bool enterGraphicsMode(Frame&) override { return true; }
  void present(Frame& frame) override { frame.changedCells.reset(); }
  void restoreStartMode() override {}
};

}  // namespace pellamorvint
