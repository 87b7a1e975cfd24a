#pragma once
// The headless display: shows nothing, so runs work without a window or a terminal (CI,
// scripted checks, screenshots). Supports: every screen operation, --screenshot through
// ScreenshotDisplay. Has no message line: the program writes its messages on standard error
// at once. No keyboard: with --keys the run ends as by Esc when the script is used up, without
// it the run goes on until a signal ends it.

#include <string>

#include "iolink/output_file.h"
#include "screen/display.h"

namespace pellamorvint {

class HeadlessDisplay : public Display {
 public:
  bool enterGraphicsMode(Frame&) override { return true; }
  void present(Frame& frame) override { frame.changedCells.reset(); }
  void restoreStartMode() override {}
};

// Wraps any display and saves the frame as a 640 x 350 PNG just before the final clear, into a
// file opened before the run (a failure to write it is told through the file's message sink).
class ScreenshotDisplay : public Display {
 public:
  ScreenshotDisplay(Display& shown, OutputFile file) : shown_(shown), file_(std::move(file)) {}
  bool enterGraphicsMode(Frame& frame) override { return shown_.enterGraphicsMode(frame); }
  std::string startProblem() const override { return shown_.startProblem(); }
  std::string lostProblem() const override { return shown_.lostProblem(); }
  void present(Frame& frame) override { shown_.present(frame); }
  void duringLongWait() override { shown_.duringLongWait(); }
  void beforeFinalClear(const Frame& frame) override;
  void restoreStartMode() override { shown_.restoreStartMode(); }
  void restoreFromSignalHandler() noexcept override { shown_.restoreFromSignalHandler(); }
  void showMessage(const std::string& message) override { shown_.showMessage(message); }
  void nameLineBackEnd(const std::string& name) override { shown_.nameLineBackEnd(name); }
  // The screenshot was due but is not whole in its file.
  bool failed() const { return failed_; }
  // Where the file says that it could not be written.
  void reportFailuresTo(OutputFile::MessageSink sink) { file_.reportFailuresTo(std::move(sink)); }

 private:
  Display& shown_;
  OutputFile file_;
  bool failed_ = false;
};

}  // namespace pellamorvint
