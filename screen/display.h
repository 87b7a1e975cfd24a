#pragma once
// What a screen back-end does: it shows the frame that the screen device draws, and never draws
// into it. The methods are listed in the order of a run.

#include <chrono>
#include <optional>
#include <string>

#include "screen/frame.h"

namespace pellamorvint {

class Display {
 public:
  virtual ~Display() = default;

  // setGraphicsMode: take the display over (open the window, take the terminal). The frame
  // lives for the whole run, so a back-end may keep the reference to repaint at any time.
  // False when this display cannot show the 640 x 350 16-colour screen; the screen device then
  // fails with "Illegal function call".
  virtual bool enterGraphicsMode(Frame& frame) = 0;

  // After enterGraphicsMode failed: why, in words for the user (what is missing and what to do),
  // or empty when there is nothing to add to the fatal report.
  virtual std::string startProblem() const { return {}; }

  // Once per pass, after the live values are written: show what changed. Must return at once;
  // a back-end that shows at a limited rate skips calls and leaves the changed cells marked.
  virtual void present(Frame& frame) = 0;

  // Called at the start of a long busy delay, and then at least every eventInterval() while it
  // runs, so that a window or a terminal can take its events (keys into the buffer, close,
  // uncovering) and repaint. Must return quickly.
  virtual void duringLongWait() {}
  // How long a wait may sleep between two calls of duringLongWait(). Every sleep is a wake-up of
  // the processor, so a display asks for no more than it needs; none (the default) for one
  // that takes no events, whose waits sleep through to their end.
  virtual std::optional<std::chrono::milliseconds> eventInterval() const { return std::nullopt; }

  // The last look at the frame before the final clear (a screenshot is taken here).
  virtual void beforeFinalClear(const Frame&) {}

  // restoreStartMode: give the display back as it was when the program started.
  virtual void restoreStartMode() = 0;

  // From the handler of a fatal signal, which ends the program next: give back what would
  // otherwise stay broken (a terminal's modes and screen), with async-signal-safe calls only:
  // no allocation, no lock, nothing that the interrupted program may be changing. A window needs
  // nothing: the display server removes it with the program.
  virtual void restoreFromSignalHandler() noexcept {}

  // After the run: why the display was lost during it (its display server went away), naming
  // it, in words for the user; empty when it was not. The run then ended as by a closed window.
  virtual std::string lostProblem() const { return {}; }

  // The platform message line (a port that cannot be opened, say); the empty text removes it.
  virtual void showMessage(const std::string&) {}

  // What the scan's lines reach, so that nobody takes simulated values for real ones: "simulated
  // module", or the COM port and its device. A display with a message line names it there.
  virtual void nameLineBackEnd(const std::string&) {}
};

}  // namespace pellamorvint
