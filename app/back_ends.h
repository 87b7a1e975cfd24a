#pragma once
// The one place in app/ that names the back-ends: which display shows the screen, which keyboard
// feeds it, and what the scan's lines are connected to. Each is chosen once, as one object
// behind its small interface (Display, Keyboard, LineBackEnd, ControlEndpoint); everything else in
// app/ sees only those. Back-ends left out of the build (PELLAMORVINT_WITH_WINDOW, _TERMINAL,
// _SERIAL, _BITBANG, _MQTT) are named here as missing when asked for.

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "control/control_endpoint.h"
#include "controller/keyboard.h"
#include "iolink/line_back_end.h"
#include "output/message_sink.h"
#include "output/output_file.h"
#include "screen/display.h"

namespace pellamorvint {

// Empty when every back-end that the options ask for is built in and the adapters they name are
// well-formed; else a line that says what is wrong (which back-end is missing) and what to do.
std::string backEndProblem(const Options& options);

// For --version: the display back-ends built as modules of their own, each with whether it is
// installed, as "window (module, loaded when used)"; empty when there are none.
std::string displayModulesListed();

// The program started as a helper process of a back-end rather than by a user: the guardian of
// an FTDI adapter (platform/bitbang/guardian_process.h). Its exit status; nothing for an
// ordinary start.
std::optional<int> runHelperProcess(const std::vector<std::string>& arguments);

// --list-ports: the serial ports found, opening none.
void listPorts(std::ostream& out, const Options& options);

// The screen and its keyboard. --display=auto takes the window when a display server answers
// (and its module loads), else (with --control=stdio, whose requests own standard input) none:
// headless; else the terminal when the program runs in one, in the foreground where it is
// driven through --control=unix, which otherwise runs headless; with neither, the display is one
// that cannot give the graphics mode, and the fatal report follows, its startProblem saying why
// neither could be used. With --screenshot the frame is saved into its file just before the
// final clear, whatever shows it.
class DisplayBackEnd {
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
  // Why --display=auto shows no screen for --control=unix; empty where it shows one, or where
  // headless was asked for.
  const std::string& headlessBecause() const;
  // A screenshot was asked for and is not whole in its file (its file has said why).
  bool screenshotFailed() const;
  // Where the screenshot's file says that it could not be written.
  void reportScreenshotFailuresTo(MessageSink sink);

 private:
  struct Chosen;
  std::unique_ptr<Chosen> chosen_;
};

// What the scan reaches: the simulated module unless --serial asked for the real lines, each
// either directly or, with --bitbang, through FTDI adapters in synchronous bit-bang mode (a model
// of the chip in front of the simulated module without --serial); the trace, when asked for,
// around whichever it is. Opens no port yet: a port or adapter is opened when the scan first
// reaches it.
std::unique_ptr<LineBackEnd> makeLineBackEnd(const Options& options, LineBackEndSetup setup);

// --mqtt: the bridge to the broker, its URL, CA file and credentials checked, nothing connected
// yet; nullptr without --mqtt, and nullptr with problem saying why when they are not good.
std::unique_ptr<ControlEndpoint> makeMqttBridge(const Options& options, std::string& problem);

}  // namespace pellamorvint
