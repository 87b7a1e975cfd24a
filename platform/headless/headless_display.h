#pragma once
// The headless display: shows nothing, so runs work without a window or a terminal (CI,
// scripted checks, screenshots). Supports: every screen operation, --screenshot through
// ScreenshotDisplay. Has no message line: the program writes its messages on standard error
// at once. No keyboard: with --keys the run ends as by Esc when the script is used up, without
// it the run goes on until a signal ends it.

#include <string>

#include "screen/display.h"

namespace pellamorvint {

class HeadlessDisplay : public Display {
 public:
  bool enterGraphicsMode(Frame&) override { return true; }
  void present(Frame& frame) override { frame.changedCells.reset(); }
  void restoreStartMode() override {}
};

// Wraps any display and saves the frame as a 640 x 350 PNG just before the final clear.
class ScreenshotDisplay : public Display {
 public:
  ScreenshotDisplay(Display& shown, std::string path) : shown_(shown), path_(std::move(path)) {}
  bool enterGraphicsMode(Frame& frame) override { return shown_.enterGraphicsMode(frame); }
  std::string startProblem() const override { return shown_.startProblem(); }
  void present(Frame& frame) override { shown_.present(frame); }
  void duringLongWait() override { shown_.duringLongWait(); }
  void beforeFinalClear(const Frame& frame) override;
  void restoreStartMode() override { shown_.restoreStartMode(); }
  void showMessage(const std::string& message) override { shown_.showMessage(message); }
  void nameLineBackEnd(const std::string& name) override { shown_.nameLineBackEnd(name); }
  // Empty when the screenshot was saved, else what went wrong.
  const std::string& error() const { return error_; }

 private:
  Display& shown_;
  std::string path_;
  std::string error_;
};

}  // namespace pellamorvint
