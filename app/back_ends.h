#pragma once
// The one place in app/ that names the back-ends: which display shows the screen, which
// keyboard feeds it, and what the scan's lines are connected to. Everything else in app/ sees
// only the small interfaces: Display, Keyboard, ScanRunner. Back-ends left out of the build
// (PELLAMORVINT_WITH_WINDOW, _TERMINAL, _SERIAL) are named here as missing when asked for.

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "app/command_line.h"
#include "app/fatal_signals.h"
#include "controller/busy_delay.h"
#include "controller/keyboard.h"
#include "iolink/line_trace.h"
#include "iolink/output_file.h"
#include "iolink/scan_runner.h"
#include "screen/display.h"

namespace pellamorvint {

// Empty when every back-end that the options ask for is built in; else a line that says which
// one is missing and what to use instead.
std::string backEndLeftOut(const Options& options);

// --list-ports: the serial ports found, opening none.
void listPorts(std::ostream& out, const Options& options);

// The screen and its keyboard. --display=auto takes the window when a display server answers,
// else the terminal when the program runs in one; with neither, the display is one that cannot
// give the graphics mode, and the fatal report follows. With --screenshot the frame is saved
// into its file just before the final clear, whatever shows it.
class DisplayBackEnd final : public SignalSafeRestore {
 public:
  DisplayBackEnd(const Options& options, std::optional<OutputFile> screenshot);
  ~DisplayBackEnd();
  DisplayBackEnd(const DisplayBackEnd&) = delete;
  DisplayBackEnd& operator=(const DisplayBackEnd&) = delete;

  Display& display();
  // The display's own keyboard; nullptr for headless, which reads only the key script.
  Keyboard* keyboard();
  // A screenshot was asked for and is not whole in its file (its file has said why).
  bool screenshotFailed() const;
  // Whether a screen (the window or the terminal) was chosen, whose message line goes with it;
  // the headless display puts each message on standard error as it comes.
  bool showsAScreen() const;
  // A fatal signal gives the terminal back.
  void restoreFromSignalHandler() noexcept override;

 private:
  struct Chosen;
  std::unique_ptr<Chosen> chosen_;
};

// What the scan reaches: the simulated module unless --serial asked for the real lines, with the
// trace (when one was asked for) around whichever it is.
class LineBackEnd final : public SignalSafeRestore {
 public:
  using MessageSink = std::function<void(const std::string&)>;

  // Opens no port yet: a serial port is opened when the scan first reaches it.
  LineBackEnd(const Options& options, std::optional<TraceFile> trace, MessageSink showMessage,
              Pacer& pacer);
  // Leaves the lines at rest and writes out the trace.
  ~LineBackEnd();
  LineBackEnd(const LineBackEnd&) = delete;
  LineBackEnd& operator=(const LineBackEnd&) = delete;

  ScanRunner& scan();
  // Break off, DTR and RTS off, port closed: the lines at rest when the run has ended.
  void release();
  // After the last scan: writes out the rest of the trace and closes its file. False when the
  // trace is not whole (the message about it has gone to the message sink).
  bool finishTrace();
  // A fatal signal leaves the serial lines at rest: break off, DTR and RTS off.
  void restoreFromSignalHandler() noexcept override;

 private:
  struct Chosen;
  std::unique_ptr<Chosen> chosen_;
};

// After the fatal report, a person at the console reads it before the program ends.
void waitForOneKeyAtTheConsole();

}  // namespace pellamorvint
