#pragma once
// The frame as a 640 x 350 RGB PNG in the EGA palette (libpng), and --screenshot: a wrapper
// around whichever display shows the run that saves the frame just before the final clear.

#include <string>

#include "output/message_sink.h"
#include "output/output_file.h"
#include "screen/display.h"
#include "screen/frame.h"

namespace pellamorvint {

// Writes the whole picture into `file` in one write, so that a failure leaves no half picture
// that looks whole; false when it could not be written (the file has said why).
bool writeFramePng(const Frame& frame, OutputFile& file);

// The same into the file at `path`: empty on success, else the reason, naming the file.
std::string writeFramePng(const Frame& frame, const std::string& path);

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
  std::optional<std::chrono::milliseconds> eventInterval() const override {
    return shown_.eventInterval();
  }
  void beforeFinalClear(const Frame& frame) override;
  void restoreStartMode() override { shown_.restoreStartMode(); }
  void restoreFromSignalHandler() noexcept override { shown_.restoreFromSignalHandler(); }
  void showMessage(const std::string& message) override { shown_.showMessage(message); }
  void nameLineBackEnd(const std::string& name) override { shown_.nameLineBackEnd(name); }
  // The screenshot was due but is not whole in its file.
  bool failed() const { return failed_; }
  // Where the file says that it could not be written.
  void reportFailuresTo(MessageSink sink) { file_.reportFailuresTo(std::move(sink)); }

 private:
  Display& shown_;
  OutputFile file_;
  bool failed_ = false;
};

}  // namespace pellamorvint
