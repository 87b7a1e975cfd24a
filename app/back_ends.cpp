#include "app/back_ends.h"

#include <unistd.h>

#include "platform/headless/headless_display.h"
#include "platform/simulator/simulated_module.h"
#if PELLAMORVINT_WITH_SERIAL
#include "platform/serial/port_list.h"
#include "platform/serial/serial_ports.h"
#endif
#if PELLAMORVINT_WITH_TERMINAL
#include "platform/terminal/console_key.h"
#include "platform/terminal/terminal_back_end.h"
#endif
#if PELLAMORVINT_WITH_WINDOW
#include "platform/window/window_back_end.h"
#endif

namespace pellamorvint {

namespace {

// A display that cannot give the graphics mode: setGraphicsMode fails and the fatal report
// follows, as on a PC without an EGA.
class NoDisplay : public Display {
 public:
  bool enterGraphicsMode(Frame&) override { return false; }
  void present(Frame&) override {}
  void restoreStartMode() override {}
};

std::string leftOutLine(const char* what, const char* option, const std::string& instead) {
  return std::string("the ") + what + " is not built into this program (built with " + option +
         "=OFF); " + instead;
}

// The displays that are built in, but the one asked for, as the way out.
std::string otherDisplays(DisplayChoice missing) {
  std::string others;
  if (PELLAMORVINT_WITH_WINDOW && missing != DisplayChoice::window)
    others += "--display=window or ";
  if (PELLAMORVINT_WITH_TERMINAL && missing != DisplayChoice::terminal)
    others += "--display=terminal or ";
  return "use " + others + "--display=headless";
}

}  // namespace

std::string backEndLeftOut(const Options& options) {
  if (!PELLAMORVINT_WITH_WINDOW && options.display == DisplayChoice::window) {
    return leftOutLine("window display", "PELLAMORVINT_WITH_WINDOW",
                       otherDisplays(DisplayChoice::window));
  }
  if (!PELLAMORVINT_WITH_TERMINAL && options.display == DisplayChoice::terminal) {
    return leftOutLine("terminal display", "PELLAMORVINT_WITH_TERMINAL",
                       otherDisplays(DisplayChoice::terminal));
  }
  if (!PELLAMORVINT_WITH_SERIAL && options.serial) {
    return leftOutLine("serial line back-end", "PELLAMORVINT_WITH_SERIAL",
                       "without --serial and --comN the program runs on the simulated module");
  }
  return {};
}

void listPorts(std::ostream& out, const Options& options) {
#if PELLAMORVINT_WITH_SERIAL
  listSerialPorts(out, options.comDevice);
#else
  (void)options;
  out << "No serial ports: the serial line back-end is not built into this program.\n";
#endif
}

// ---- The display ------------------------------------------------------------------------------

struct DisplayBackEnd::Chosen {
  HeadlessDisplay headless;
  NoDisplay noDisplay;
  std::unique_ptr<Display> device;  // the window or the terminal
  Display* shown = &noDisplay;
  Keyboard* keyboard = nullptr;
  std::optional<ScreenshotDisplay> screenshot;

  template <typename BackEnd>
  void use(std::unique_ptr<BackEnd> backEnd) {
    shown = backEnd.get();
    keyboard = backEnd.get();
    device = std::move(backEnd);
  }
  void useWindow() {
#if PELLAMORVINT_WITH_WINDOW
    use(makeWindowBackEnd());
#endif
  }
  void useTerminal() {
#if PELLAMORVINT_WITH_TERMINAL
    use(makeTerminalBackEnd());
#endif
  }
  static bool windowAnswers() {
#if PELLAMORVINT_WITH_WINDOW
    return windowDisplayAvailable();
#else
    return false;
#endif
  }
  static bool inATerminal() {
#if PELLAMORVINT_WITH_TERMINAL
    return standardStreamsAreTerminals();
#else
    return false;
#endif
  }
};

DisplayBackEnd::DisplayBackEnd(const Options& options, std::optional<OutputFile> screenshot)
    : chosen_(std::make_unique<Chosen>()) {
  switch (options.display) {
    case DisplayChoice::headless:
      chosen_->shown = &chosen_->headless;
      break;
    case DisplayChoice::window:
      chosen_->useWindow();  // if no window can be opened, the mode cannot be given
      break;
    case DisplayChoice::terminal:
      chosen_->useTerminal();
      break;
    case DisplayChoice::automatic:
      if (Chosen::windowAnswers()) {
        chosen_->useWindow();
      } else if (Chosen::inATerminal()) {
        chosen_->useTerminal();
      }
      break;
  }
  if (screenshot) {
    chosen_->shown = &chosen_->screenshot.emplace(*chosen_->shown, std::move(*screenshot));
  }
}

DisplayBackEnd::~DisplayBackEnd() = default;

Display& DisplayBackEnd::display() {
  return *chosen_->shown;
}
Keyboard* DisplayBackEnd::keyboard() {
  return chosen_->keyboard;
}

bool DisplayBackEnd::screenshotFailed() const {
  return chosen_->screenshot && chosen_->screenshot->failed();
}

bool DisplayBackEnd::showsAScreen() const {
  return chosen_->device != nullptr;
}

void DisplayBackEnd::restoreFromSignalHandler() noexcept {
  chosen_->shown->restoreFromSignalHandler();
}

// ---- The lines --------------------------------------------------------------------------------

#if PELLAMORVINT_WITH_SERIAL
// The serial lines learn where each scan begins: a failed access fails the rest of its scan.
class SerialScanRunner final : public ScanRunner {
 public:
  SerialScanRunner(SerialPorts& serial, ScanRunner& scan) : serial_(serial), scan_(scan) {}
  void runScan(ControllerState& state) override {
    serial_.beginScan();
    scan_.runScan(state);
  }

 private:
  SerialPorts& serial_;
  ScanRunner& scan_;
};
#endif

struct LineBackEnd::Chosen {
  SimulatedModule module;
#if PELLAMORVINT_WITH_SERIAL
  std::optional<SerialPorts> serial;
  std::optional<SerialScanRunner> serialScan;
#endif
  std::optional<LineTrace> trace;
  std::optional<DirectScanRunner> direct;
  ScanRunner* scan = nullptr;
};

LineBackEnd::LineBackEnd(const Options& options, std::optional<TraceFile> trace,
                         MessageSink showMessage, Pacer& pacer)
    : chosen_(std::make_unique<Chosen>()) {
  PortAccess* ports = &chosen_->module;
#if PELLAMORVINT_WITH_SERIAL
  // The real lines only when asked for; a port is opened when the scan first reaches it.
  if (options.serial) {
    chosen_->serial.emplace(options.comDevice, showMessage);
    ports = &*chosen_->serial;
  }
#else
  (void)options;
#endif
  // The trace wraps the port back-end and reports a failed write on the message line.
  if (trace) {
    chosen_->trace.emplace(*ports, std::move(*trace), showMessage);
    ports = &*chosen_->trace;
  }
  chosen_->scan = &chosen_->direct.emplace(*ports, pacer);
#if PELLAMORVINT_WITH_SERIAL
  if (chosen_->serial)
    chosen_->scan = &chosen_->serialScan.emplace(*chosen_->serial, *chosen_->scan);
#endif
}

LineBackEnd::~LineBackEnd() = default;

ScanRunner& LineBackEnd::scan() {
  return *chosen_->scan;
}

void LineBackEnd::release() {
#if PELLAMORVINT_WITH_SERIAL
  if (chosen_->serial) chosen_->serial->release();
#endif
}

void LineBackEnd::restoreFromSignalHandler() noexcept {
#if PELLAMORVINT_WITH_SERIAL
  if (chosen_->serial) chosen_->serial->restLinesFromSignalHandler();
#endif
}

bool LineBackEnd::finishTrace() {
  if (!chosen_->trace) return true;
  chosen_->scan = nullptr;  // the scans went through the trace
#if PELLAMORVINT_WITH_SERIAL
  chosen_->serialScan.reset();
#endif
  chosen_->direct.reset();
  const bool whole = chosen_->trace->finish();
  chosen_->trace.reset();
  return whole;
}

void waitForOneKeyAtTheConsole() {
#if PELLAMORVINT_WITH_TERMINAL
  waitForOneConsoleKey();
#else
  // Without the terminal back-end the console stays as it is: the key ends with Enter.
  char key;
  [[maybe_unused]] const ssize_t got = read(STDIN_FILENO, &key, 1);
#endif
}

}  // namespace pellamorvint
