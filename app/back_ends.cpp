#include "app/back_ends.h"

#include <unistd.h>

#include "iolink/scan_cycle.h"
#include "platform/bitbang/ftdi_descriptor.h"
#include "platform/headless/headless_display.h"
#include "platform/headless/png_screenshot.h"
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
#if PELLAMORVINT_WITH_BITBANG
#include "platform/bitbang/bitbang_port_note.h"
#include "platform/bitbang/bitbang_scan_runner.h"
#endif

namespace pellamorvint {

namespace {

// A display that cannot give the graphics mode: setGraphicsMode fails and the fatal report
// follows, as on a PC without an EGA.
class NoDisplay : public Display {
 public:
  bool enterGraphicsMode(Frame&) override { return false; }
  std::string startProblem() const override { return problem; }
  void present(Frame&) override {}
  void restoreStartMode() override {}

  std::string problem;  // why no display could be used
};

// The keyboard of a headless run without a key script: nobody types, and the run goes on until
// a signal ends it.
class NobodyTyping : public Keyboard {
 public:
  std::string readKey() override { return {}; }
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

// --bitbang, or --comN=ftdi:DESCRIPTOR, which names an adapter for bit-bang directly.
bool bitBangAskedFor(const Options& options) {
  if (options.bitbang) return true;
  for (const std::string& device : options.comDevice) {
    if (namesFtdiAdapter(device)) return true;
  }
  return false;
}

}  // namespace

std::string backEndProblem(const Options& options) {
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
  if (!PELLAMORVINT_WITH_BITBANG && bitBangAskedFor(options)) {
    return leftOutLine("bit-bang line back-end", "PELLAMORVINT_WITH_BITBANG",
                       "without --bitbang and ftdi: devices the lines take one call per change");
  }
#if PELLAMORVINT_WITH_BITBANG
  for (const std::string& device : options.comDevice) {
    std::string error;
    if (namesFtdiAdapter(device) && !parseFtdiDevice(device, error)) return error;
  }
#endif
  return {};
}

void listPorts(std::ostream& out, const Options& options) {
#if PELLAMORVINT_WITH_BITBANG
  listSerialPorts(out, options.comDevice, bitBangNote);
#elif PELLAMORVINT_WITH_SERIAL
  listSerialPorts(out, options.comDevice);
#else
  (void)options;
  out << "No serial ports: the serial line back-end is not built into this program.\n";
#endif
}

// ---- The display ------------------------------------------------------------------------------

struct DisplayBackEnd::Chosen {
  HeadlessDisplay headless;
  NobodyTyping nobodyTyping;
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
  // Empty when a display server answers; else why the window cannot be used.
  static std::string whyNoWindow() {
#if PELLAMORVINT_WITH_WINDOW
    std::string whyNot;
    return windowDisplayAvailable(&whyNot) ? std::string() : whyNot;
#else
    return "the window display is not built into this program";
#endif
  }
  // Empty when the program runs in a terminal; else why the terminal cannot be used.
  static std::string whyNoTerminal() {
#if PELLAMORVINT_WITH_TERMINAL
    return whyStandardStreamsAreNoTerminal();
#else
    return "the terminal display is not built into this program";
#endif
  }
};

DisplayBackEnd::DisplayBackEnd(const Options& options, std::optional<OutputFile> screenshot)
    : chosen_(std::make_unique<Chosen>()) {
  switch (options.display) {
    case DisplayChoice::headless:
      chosen_->shown = &chosen_->headless;
      if (!options.keys) chosen_->keyboard = &chosen_->nobodyTyping;
      break;
    case DisplayChoice::window:
      chosen_->useWindow();  // if no window can be opened, the mode cannot be given
      break;
    case DisplayChoice::terminal:
      chosen_->useTerminal();
      break;
    case DisplayChoice::automatic: {
      const std::string noWindow = Chosen::whyNoWindow();
      if (noWindow.empty()) {
        chosen_->useWindow();
        break;
      }
      const std::string noTerminal = Chosen::whyNoTerminal();
      if (noTerminal.empty()) {
        chosen_->useTerminal();
        break;
      }
      chosen_->noDisplay.problem = "no screen can be shown: no window, as " + noWindow +
                                   ", and no terminal, as " + noTerminal +
                                   "; --display=headless runs without a screen";
      break;
    }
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

bool DisplayBackEnd::showsAScreen() const {
  return chosen_->device != nullptr;
}

bool DisplayBackEnd::screenshotFailed() const {
  return chosen_->screenshot && chosen_->screenshot->failed();
}

void DisplayBackEnd::reportScreenshotFailuresTo(MessageSink sink) {
  if (chosen_->screenshot) chosen_->screenshot->reportFailuresTo(std::move(sink));
}

void DisplayBackEnd::restoreFromSignalHandler() noexcept {
  chosen_->shown->restoreFromSignalHandler();
}

// ---- The lines --------------------------------------------------------------------------------

#if PELLAMORVINT_WITH_SERIAL
namespace {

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

}  // namespace
#endif

#if PELLAMORVINT_WITH_BITBANG
namespace {

// A port that passes every access on to whichever back-end scans now. Under --bitbang on real
// ports the trace wraps it, so that one trace holds the bit-bang scans and the system-call scans
// of ports that are no FTDI adapter alike.
class SwitchedPort final : public PortAccess {
 public:
  void portWrite(std::uint16_t address, std::uint8_t value) override {
    target->portWrite(address, value);
  }
  std::uint8_t portRead(std::uint16_t address) override { return target->portRead(address); }
  PortAccess* target = nullptr;
};

// The system-call scan of a port that is no FTDI adapter. With a trace it goes through the
// trace: the switched port points at the serial lines while it runs, and back at the replay
// after it.
class FallbackScan final : public ScanRunner {
 public:
  FallbackScan(SerialPorts& serial, SwitchedPort& switched, std::optional<LineTrace>& trace,
               Pacer& pacer)
      : serial_(serial), switched_(switched), trace_(trace), pacer_(pacer) {}
  void runScan(ControllerState& state) override {
    serial_.beginScan();
    if (!trace_) return ScanCycle(state, serial_, pacer_);
    PortAccess* replay = switched_.target;
    switched_.target = &serial_;
    ScanCycle(state, *trace_, pacer_);
    switched_.target = replay;
  }

 private:
  SerialPorts& serial_;
  SwitchedPort& switched_;
  std::optional<LineTrace>& trace_;
  Pacer& pacer_;
};

// The chip that --bitbang without --serial models in front of the simulated module: the most
// common adapter chip, with the smallest FIFOs, so the chunking is exercised hardest.
constexpr ChipType modelledChip = ChipType::ft232r;

}  // namespace
#endif

// Members are destroyed bottom up: the bit-bang adapters are given back (their fallback's port
// released) while the serial ports still stand, and the trace is written out before them.
struct LineBackEnd::Chosen {
  SimulatedModule module;
#if PELLAMORVINT_WITH_SERIAL
  std::optional<SerialPorts> serial;
#endif
#if PELLAMORVINT_WITH_BITBANG
  SwitchedPort switched;
#endif
  std::optional<LineTrace> trace;
  std::optional<DirectScanRunner> direct;
#if PELLAMORVINT_WITH_SERIAL
  std::optional<SerialScanRunner> serialScan;
#endif
#if PELLAMORVINT_WITH_BITBANG
  std::optional<FallbackScan> fallback;
  std::unique_ptr<BitBangScanRunner> bitbang;
#endif
  ScanRunner* scan = nullptr;

  PortAccess& lines() {
#if PELLAMORVINT_WITH_SERIAL
    if (serial) return *serial;
#endif
    return module;
  }
  void chooseDirect(std::optional<TraceFile> traceFile, const MessageSink& showMessage,
                    Pacer& pacer);
#if PELLAMORVINT_WITH_BITBANG
  void chooseBitBang(const Options& options, std::optional<TraceFile> traceFile,
                     const MessageSink& showMessage, const KeepAlive& keepAlive, Pacer& pacer);
#endif
};

// The scan's accesses go to the lines one by one; the trace, when asked for, wraps the lines.
void LineBackEnd::Chosen::chooseDirect(std::optional<TraceFile> traceFile,
                                       const MessageSink& showMessage, Pacer& pacer) {
  PortAccess* ports = &lines();
  if (traceFile) ports = &trace.emplace(*ports, std::move(*traceFile), showMessage);
  scan = &direct.emplace(*ports, pacer);
#if PELLAMORVINT_WITH_SERIAL
  if (serial) scan = &serialScan.emplace(*serial, *scan);
#endif
}

#if PELLAMORVINT_WITH_BITBANG
// Each scan is recorded, sent through an FTDI chip and replayed. The trace wraps the replay and
// takes the chip's clock, so that it shows the timing on the wire.
void LineBackEnd::Chosen::chooseBitBang(const Options& options, std::optional<TraceFile> traceFile,
                                        const MessageSink& showMessage, const KeepAlive& keepAlive,
                                        Pacer& pacer) {
  if (!serial) {
    bitbang = makeSimulatedBitBangRunner(module, modelledChip, showMessage, keepAlive);
  } else {
    // Ports that are no FTDI adapter keep the system calls, through the trace as well.
    fallback.emplace(*serial, switched, trace, pacer);
    bitbang = makeHardwareBitBangRunner(
        options.comDevice, *fallback, [this] { serial->release(); }, showMessage, keepAlive);
  }
  switched.target = &bitbang->replayPort();
  if (traceFile) {
    trace.emplace(switched, std::move(*traceFile), showMessage,
                  [this] { return bitbang->chipMicros(); });
    bitbang->routeReplayThrough(&*trace);
  }
  scan = bitbang.get();
}
#endif

LineBackEnd::LineBackEnd(const Options& options, std::optional<TraceFile> trace,
                         MessageSink showMessage, KeepAlive keepAlive, Pacer& pacer)
    : chosen_(std::make_unique<Chosen>()) {
#if PELLAMORVINT_WITH_SERIAL
  // The real lines only when asked for; a port is opened when the scan first reaches it.
  if (options.serial) chosen_->serial.emplace(options.comDevice, showMessage);
#endif
#if PELLAMORVINT_WITH_BITBANG
  if (bitBangAskedFor(options)) {
    chosen_->chooseBitBang(options, std::move(trace), showMessage, keepAlive, pacer);
    return;
  }
#else
  (void)options;
  (void)keepAlive;
#endif
  chosen_->chooseDirect(std::move(trace), showMessage, pacer);
}

LineBackEnd::~LineBackEnd() = default;

ScanRunner& LineBackEnd::scan() {
  return *chosen_->scan;
}

void LineBackEnd::followName(MessageSink showName) {
  // The real ports are named as the scan reaches each of them; a simulated module stays one.
#if PELLAMORVINT_WITH_BITBANG
  if (chosen_->bitbang && chosen_->serial) {
    chosen_->bitbang->followPortInUse(std::move(showName));
    return;
  }
#endif
#if PELLAMORVINT_WITH_SERIAL
  if (chosen_->serial) {
    chosen_->serial->followPortInUse(std::move(showName));
    return;
  }
#endif
  showName(describe(0).backEnd);
}

LineBackEnd::PortDescription LineBackEnd::describe(int com) const {
#if PELLAMORVINT_WITH_BITBANG
  if (chosen_->bitbang && !chosen_->serial) {
    return {"simulated module, by bit-bang through a chip model", ""};
  }
  if (chosen_->bitbang) {
    const bool bitBangs = chosen_->bitbang->bitBangs(com);
    return {bitBangs ? "bit-bang" : "serial", chosen_->bitbang->deviceOf(com)};
  }
#endif
#if PELLAMORVINT_WITH_SERIAL
  if (chosen_->serial) return {"serial", chosen_->serial->deviceOf(com)};
#endif
  (void)com;
  return {"simulated module", ""};
}

void LineBackEnd::release() {
#if PELLAMORVINT_WITH_BITBANG
  if (chosen_->bitbang) chosen_->bitbang->release();
#endif
#if PELLAMORVINT_WITH_SERIAL
  if (chosen_->serial) chosen_->serial->release();
#endif
}

void LineBackEnd::restoreFromSignalHandler() noexcept {
#if PELLAMORVINT_WITH_SERIAL
  if (chosen_->serial) chosen_->serial->restLinesFromSignalHandler();
#endif
}

// The scans went through the trace: nothing scans after this, and every route to the trace goes
// before the trace itself.
bool LineBackEnd::finishTrace() {
  if (!chosen_->trace) return true;
  chosen_->scan = nullptr;
#if PELLAMORVINT_WITH_BITBANG
  if (chosen_->bitbang) chosen_->bitbang->routeReplayThrough(nullptr);
#endif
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
