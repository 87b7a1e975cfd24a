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
#include "controller/keyboard.h"
#include "iolink/line_trace.h"
#include "iolink/scan_runner.h"
#include "model/busy_delay.h"
#include "output/message_sink.h"
#include "output/output_file.h"
#include "screen/display.h"

namespace pellamorvint {

// Empty when every back-end that the options ask for is built in and the adapters they name are
// well-formed; else a line that says what is wrong (which back-end is missing) and what to do.
std::string backEndProblem(const Options& options);

// --list-ports: the serial ports found, opening none.
void listPorts(std::ostream& out, const Options& options);

// The screen and its keyboard. --display=auto takes the window when a display server answers,
// else the terminal when the program runs in one; with neither, the display is one that cannot
// give the graphics mode, and the fatal report follows, its startProblem saying why neither
// could be used. With --screenshot the frame is saved into its file just before the final clear,
// whatever shows it.
class DisplayBackEnd final : public SignalSafeRestore {
 public:
  DisplayBackEnd(const Options& options, std::optional<OutputFile> screenshot);
  ~DisplayBackEnd();
  DisplayBackEnd(const DisplayBackEnd&) = delete;
  DisplayBackEnd& operator=(const DisplayBackEnd&) = delete;

  Display& display();
  // The display's own keyboard; for headless, nullptr with a key script, which then ends the
  // run, and a keyboard nobody types on without one, so that the run goes on.
  Keyboard* keyboard();
  // A window or a terminal: the messages it shows go with it and are repeated afterwards.
  bool showsAScreen() const;
  // A screenshot was asked for and is not whole in its file (its file has said why).
  bool screenshotFailed() const;
  // Where the screenshot's file says that it could not be written.
  void reportScreenshotFailuresTo(MessageSink sink);
  // A fatal signal gives the terminal back.
  void restoreFromSignalHandler() noexcept override;

 private:
  struct Chosen;
  std::unique_ptr<Chosen> chosen_;
};

// What the scan reaches: the simulated module unless --serial asked for the real lines, each
// either directly or, with --bitbang, through FTDI adapters in synchronous bit-bang mode (a
// model of the chip in front of the simulated module); the trace, when asked for, around
// whichever it is.
class LineBackEnd final : public SignalSafeRestore {
 public:
  // Called between the chunks of a long bit-bang exchange, so that the display takes its events.
  using KeepAlive = std::function<void()>;

  // Opens no port yet: a serial port or adapter is opened when the scan first reaches it.
  LineBackEnd(const Options& options, std::optional<TraceFile> trace, MessageSink showMessage,
              KeepAlive keepAlive, Pacer& pacer);
  // Leaves the lines at rest and writes out the trace.
  ~LineBackEnd();
  LineBackEnd(const LineBackEnd&) = delete;
  LineBackEnd& operator=(const LineBackEnd&) = delete;

  ScanRunner& scan();

  // What drives a COM port (0-3), for the self-test's report: "simulated module", "serial" or
  // "bit-bang", and the device where there is one.
  struct PortDescription {
    std::string backEnd;
    std::string device;
  };
  PortDescription describe(int com) const;
  // Tells `showName` what the scan's lines reach ("simulated module", "COM1 on /dev/ttyUSB0"):
  // at once where that is fixed, else each time the scan moves to another port.
  void followName(MessageSink showName);
  // Break off, DTR and RTS off, port closed: the lines at rest when the run has ended.
  void release();
  // After the last scan: writes out the rest of the trace and closes its file. False when the
  // trace is not whole (the message about it has gone to the message sink).
  bool finishTrace();
  // A fatal signal leaves the serial lines at rest: break off, DTR and RTS off. (An FTDI
  // adapter in bit-bang mode cannot be reached safely from a signal handler: libusb takes locks;
  // its lines stay as the last scan left them.)
  void restoreFromSignalHandler() noexcept override;

 private:
  struct Chosen;
  std::unique_ptr<Chosen> chosen_;
};

// After the fatal report, a person at the console reads it before the program ends.
void waitForOneKeyAtTheConsole();

}  // namespace pellamorvint
