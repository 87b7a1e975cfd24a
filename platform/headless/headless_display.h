#pragma once
// The headless display: shows nothing, so runs work without a window or a terminal (CI,
// scripted checks, screenshots). Supports: every screen operation, --screenshot through the
// wrapper in png_screenshot.h. Has no message line: the program writes its messages on
// standard error at once. No keyboard: with --keys the run ends as by Esc when the script is
// used up, without it the run goes on until a signal ends it.

#include <string>

#include "controller/keyboard.h"
#include "screen/display.h"

namespace pellamorvint {

class HeadlessDisplay : public Display {
 public:
  bool enterGraphicsMode(Frame&) override { return true; }
  void present(Frame& frame) override { frame.changedCells.reset(); }
  void restoreStartMode() override {}
};

// A display that cannot give the graphics mode: setGraphicsMode fails and the fatal report
// follows, as on a PC without an EGA. Stands in when no display could be used at all.
class NoDisplay : public Display {
 public:
  explicit NoDisplay(std::string problem) : problem_(std::move(problem)) {}
  bool enterGraphicsMode(Frame&) override { return false; }
  std::string startProblem() const override { return problem_; }
  void present(Frame&) override {}
  void restoreStartMode() override {}

 private:
  std::string problem_;  // why no display could be used
};

// The keyboard of a headless run without a key script: nobody types, and the run goes on until
// a signal ends it.
class NobodyTyping : public Keyboard {
 public:
  std::string readKey() override { return {}; }
};

}  // namespace pellamorvint
