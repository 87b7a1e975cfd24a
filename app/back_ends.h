#pragma once
// The one place in app/ that picks the back-ends, from the run plan: which display shows the
// screen, which keyboard feeds it, what the scan's lines reach, and where other programs'
// requests come from. Each is chosen once, as one object behind its small interface (Display,
// Keyboard, LineBackEnd, ControlEndpoint, PassHook); everything else in app/ sees only those.
// The optional back-ends are reached through their entries (platform/back_end_entry.h) alone,
// and one that the build left out is named as missing when the plan needs it.

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "controller/keyboard.h"
#include "iolink/line_back_end.h"
#include "output/message_sink.h"
#include "output/output_file.h"
#include "platform/back_end_entry.h"
#include "run/run_plan.h"
#include "screen/display.h"

namespace pellamorvint {

// Empty when every back-end that the plan needs is built in and the devices it names can be
// used; else a line that says what is wrong (which back-end is missing) and what to do.
std::string backEndProblem(const RunPlan& plan);

// For --version: the display back-ends built as modules of their own, each with whether it is
// installed, as "window (module, loaded when used)"; empty when there are none.
std::string displayModulesListed();

// The program started as a helper process of a back-end rather than by a user: the guardian of
// an FTDI adapter (platform/bitbang/guardian_process.h). Its exit status; nothing for an
// ordinary start.
std::optional<int> runHelperProcess(const std::vector<std::string>& arguments);

// --list-ports: the serial ports found, opening none.
void listPorts(std::ostream& out, const RunPlan& plan);

// The screen and its keyboard: the first of the plan's displays that can be had here (the one it
// names, whatever that meets; the terminal, where the plan says so, only in the foreground of
// its terminal). With none, the display is one that cannot give the graphics mode, and the
// fatal report follows, its startProblem saying why none could be used. With --screenshot the
// frame is saved into its file just before the final clear, whatever shows it.
class DisplayBackEnd {
 public:
  DisplayBackEnd(const RunPlan& plan, std::optional<OutputFile> screenshot);
  ~DisplayBackEnd();
  DisplayBackEnd(const DisplayBackEnd&) = delete;
  DisplayBackEnd& operator=(const DisplayBackEnd&) = delete;

  Display& display();
  // The display's own keyboard; for headless, nullptr with a key script, which then ends the
  // run, and a keyboard nobody types on without one, so that the run goes on.
  Keyboard* keyboard();
  // A window or a terminal: the messages it shows go with it and are repeated afterwards.
  bool showsAScreen() const;
  // Why --display=auto went on to headless after the window and the terminal, for the user;
  // empty where it shows a screen, or where headless was asked for or comes first.
  const std::string& headlessBecause() const;
  // A screenshot was asked for and is not whole in its file (its file has said why).
  bool screenshotFailed() const;
  // Where the screenshot's file says that it could not be written.
  void reportScreenshotFailuresTo(MessageSink sink);

 private:
  struct Chosen;
  std::unique_ptr<Chosen> chosen_;
};

// What the scan reaches, as the plan chose it, with the trace, when asked for, around whichever
// it is. Opens no port yet: a port or adapter is opened when the scan first reaches it.
std::unique_ptr<LineBackEnd> makeLineBackEnd(const RunPlan& plan, LineBackEndSetup setup);

// Every endpoint the plan asks for, in the order the control hub attaches them, opened before
// anything runs (a socket listening, a broker's URL and credentials checked, nothing connected
// yet); empty when all could be, else the line that says why one could not.
std::string openEndpoints(const RunPlan& plan, std::vector<OpenedEndpoint>& opened);

}  // namespace pellamorvint
