// Pellamorvint: test and monitor program for a process-control I/O module on a PC serial port.
// main() only reads the command line, picks the back-ends and runs the main cycle.

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/fatal_report.h"
#include "app/key_script.h"
#include "app/main_cycle.h"
#include "app/steady_clock_pacer.h"
#include "app/stop_signals.h"
#include "iolink/line_trace.h"
#include "platform/headless/headless_display.h"
#include "platform/serial/port_list.h"
#include "platform/serial/serial_ports.h"
#include "platform/simulator/simulated_module.h"
#include "platform/terminal/terminal_back_end.h"
#include "platform/window/window_back_end.h"
#include "screen/illegal_function_call.h"
#include "screen/screen_device.h"

namespace pellamorvint {
namespace {

constexpr int exitBadOption = 2;
constexpr int exitFailure = 1;

// A display that cannot give the graphics mode: setGraphicsMode fails and the fatal report
// follows, as on a PC without an EGA.
class NoDisplay : public Display {
 public:
  bool enterGraphicsMode(Frame&) override { return false; }
  void present(Frame&) override {}
  void restoreStartMode() override {}
};

int badOption(const std::string& message) {
  std::cerr << "pellamorvint: " << message << " (see pellamorvint --help)\n";
  return exitBadOption;
}

// The back-end lists come from the build (cmake/back_ends.cmake): what was linked in is named.
std::string versionText() {
  std::string text = std::string("pellamorvint ") + PELLAMORVINT_VERSION + " (" +
                     PELLAMORVINT_BUILD_TYPE + " build)\n";
  const auto listed = [](const char* names) {
    return *names ? std::string(names) : std::string("none");
  };
  text += "display back-ends: " + listed(PELLAMORVINT_DISPLAY_BACK_ENDS) + "\n";
  text += "line back-ends: " + listed(PELLAMORVINT_LINE_BACK_ENDS) + "\n";
  if (*PELLAMORVINT_OTHER_BACK_ENDS)
    text += std::string("other back-ends: ") + PELLAMORVINT_OTHER_BACK_ENDS + "\n";
  return text;
}

// A file named on the command line must be writable before anything starts. A file that did
// not exist is removed again, so a run that ends early leaves nothing behind.
std::string checkWritable(const std::string& path, const char* what) {
  const bool existed = std::ifstream(path).good();
  std::ofstream probe(path, std::ios::app);
  if (!probe)
    return std::string("cannot write the ") + what + " " + path + ": " + std::strerror(errno);
  probe.close();
  if (!existed) std::remove(path.c_str());
  return {};
}

// After the fatal report, a person at the console reads it before the program ends.
void waitForAnyKey() {
  termios saved{};
  const bool haveTermios = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (haveTermios) {
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  char key;
  [[maybe_unused]] const ssize_t got = read(STDIN_FILENO, &key, 1);
  if (haveTermios) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

int reportFatalError(const IllegalFunctionCall& failure) {
  std::cout << fatalReportText(failure.where()) << std::flush;
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    std::cout << hitAnyKeyPrompt << std::flush;
    waitForAnyKey();
    std::cout << afterKeyLineEnd << std::flush;
  }
  return exitFailure;
}

// The display and keyboard of a run. The window and the terminal are each both; headless has
// no keyboard (the key script is all it reads).
struct ChosenDisplay {
  HeadlessDisplay headless;
  NoDisplay noDisplay;
  std::unique_ptr<WindowBackEnd> window;
  std::unique_ptr<TerminalBackEnd> terminal;
  Display* shown = &noDisplay;
  Keyboard* keyboard = nullptr;

  explicit ChosenDisplay(DisplayChoice choice) {
    switch (choice) {
      case DisplayChoice::headless:
        shown = &headless;
        break;
      case DisplayChoice::window:
        useWindow();  // if no window can be opened, the mode cannot be given
        break;
      case DisplayChoice::terminal:
        useTerminal();
        break;
      case DisplayChoice::automatic:
        // The window when a display server answers, else the terminal when the program runs in
        // one, else the mode cannot be given.
        if (windowDisplayAvailable()) {
          useWindow();
        } else if (standardStreamsAreTerminals()) {
          useTerminal();
        }
        break;
    }
  }

 private:
  void useWindow() {
    window = makeWindowBackEnd();
    shown = window.get();
    keyboard = window.get();
  }
  void useTerminal() {
    terminal = makeTerminalBackEnd();
    shown = terminal.get();
    keyboard = terminal.get();
  }
};

int run(const Options& options, std::optional<TraceFile> traceFile) {
  ChosenDisplay chosen(options.display);
  Display* shown = chosen.shown;
  std::unique_ptr<ScreenshotDisplay> screenshot;
  if (options.screenshotPath) {
    screenshot = std::make_unique<ScreenshotDisplay>(*shown, *options.screenshotPath);
    shown = screenshot.get();
  }

  SimulatedModule module;
  PortAccess* ports = &module;
  // The real lines only when asked for; a port is opened when the scan first reaches it.
  std::optional<SerialPorts> serial;
  if (options.serial) {
    serial.emplace(options.comDevice,
                   [shown](const std::string& message) { shown->showMessage(message); });
    ports = &*serial;
  }
  // The trace wraps the port back-end; it is written out when it goes at the end of the run,
  // after the screen is given back, and reports a failed write on the message line.
  std::optional<LineTrace> trace;
  if (traceFile) {
    trace.emplace(*ports, std::move(*traceFile),
                  [shown](const std::string& message) { shown->showMessage(message); });
    ports = &*trace;
  }
  ScriptedKeyboard scripted(options.keys.value_or(KeyScript{}), chosen.keyboard);
  StopOnWindowClose untilWindowCloses(scripted, chosen.window.get());
  StopOnSignalKeyboard keys(untilWindowCloses);
  SteadyClockPacer pacer(*shown);
  ScreenDevice screen(*shown);
  ControllerState state;
  installStopSignals();
  try {
    DirectScanRunner scan(*ports, pacer);
    MainCycle(state, Devices{screen, keys, scan, pacer});
    // Leave the module's lines at rest: break off, DTR and RTS off, port closed.
    if (serial) serial->release();
  } catch (const IllegalFunctionCall& failure) {
    // Give the display back first, so that the report stays readable in a terminal.
    screen.restoreStartMode();
    if (chosen.terminal && !chosen.terminal->problem().empty()) {
      std::cerr << "pellamorvint: " << chosen.terminal->problem() << '\n';
    }
    return reportFatalError(failure);
  }
  if (screenshot && !screenshot->error().empty()) {
    std::cerr << "pellamorvint: " << screenshot->error() << '\n';
    return exitFailure;
  }
  return 0;
}

}  // namespace
}  // namespace pellamorvint

int main(int argc, char** argv) {
  using namespace pellamorvint;
  // Everything on the command line is checked before anything is shown or any port touched.
  const CommandLine commandLine = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!commandLine.error.empty()) return badOption(commandLine.error);
  const Options& options = commandLine.options;
  if (options.help) return std::cout << helpText(), 0;
  if (options.version) return std::cout << versionText(), 0;
  if (options.listPorts) return listSerialPorts(std::cout, options.comDevice), 0;
  if (options.screenshotPath) {
    if (std::string problem = checkWritable(*options.screenshotPath, "screenshot");
        !problem.empty()) {
      return badOption(problem);
    }
  }
  std::optional<TraceFile> traceFile;
  if (options.tracePath) {
    std::string problem;
    traceFile = TraceFile::open(*options.tracePath, problem);
    if (!traceFile) return badOption(problem);
  }
  return run(options, std::move(traceFile));
}
