#include "app/back_ends.h"

#include <unistd.h>

#include "iolink/uart_lines.h"
#include "platform/headless/headless_display.h"
#include "platform/headless/png_screenshot.h"
#include "platform/simulator/simulated_lines.h"

// What each optional back-end built in offers, one block each; one left out of the build offers
// nothing, and nothing below asks which back-ends are built in.
namespace pellamorvint {
namespace {

// A screen back-end that is a display with its own keyboard: the window, the terminal.
struct OwnedScreen {
  std::unique_ptr<Display> display;
  Keyboard* keyboard = nullptr;
  std::string problem;  // without a display: why the back-end could not be had at all
};
template <typename BackEnd>
OwnedScreen ownedScreen(std::unique_ptr<BackEnd> backEnd) {
  Keyboard* keyboard = backEnd.get();
  return {std::move(backEnd), keyboard, {}};
}

struct ScreenBackEnd {
  DisplayChoice choice;
  const char* name;                   // as --display names it
  const char* option;                 // the build option that leaves it out
  OwnedScreen (*open)() = nullptr;    // nullptr: left out of the build
  std::string (*whyNot)() = nullptr;  // empty when it can show the screen here
  // A back-end in a module of its own: "loaded when used", or "not installed".
  std::string (*moduleState)() = nullptr;
};

struct SerialBackEnd {
  std::unique_ptr<LineBackEnd> (*lines)(const ComDevices&, LineBackEndSetup) = nullptr;
  void (*listPorts)(std::ostream&, const ComDevices&) = nullptr;
  // Empty when a tty given as a COM port's device may be the module's port; else why it never is.
  std::string (*deviceProblem)(const std::string& device) = nullptr;
};

struct BitBangBackEnd {
  std::unique_ptr<LineBackEnd> (*chipModelLines)(LineBackEndSetup) = nullptr;
  std::unique_ptr<LineBackEnd> (*lines)(const ComDevices&, LineBackEndSetup) = nullptr;
  // With the bit-bang note on each port that can bit-bang.
  void (*listPorts)(std::ostream&, const ComDevices&) = nullptr;
  // Empty when an ftdi: device is well-formed; else why not.
  std::string (*deviceProblem)(const std::string& device) = nullptr;
  // The guardian of an adapter: the program started again with this first argument.
  const char* guardianCommand = nullptr;
  int (*runGuardian)(const std::vector<std::string>& arguments) = nullptr;
};

struct MqttBackEnd {
  std::unique_ptr<ControlEndpoint> (*open)(const Options&, std::string& problem) = nullptr;
};

}  // namespace
}  // namespace pellamorvint

#if PELLAMORVINT_WITH_WINDOW
#include "platform/window/window_module_loader.h"
namespace pellamorvint {
namespace {
const ScreenBackEnd window{
    DisplayChoice::window,
    "window",
    "PELLAMORVINT_WITH_WINDOW",
    [] {
      std::string problem;
      WindowScreen screen = openWindow(problem);
      return OwnedScreen{std::move(screen.display), screen.keyboard, std::move(problem)};
    },
    [] {
      std::string whyNot;
      return windowCanBeShown(&whyNot) ? std::string() : whyNot;
    },
    windowModuleState};
}  // namespace
}  // namespace pellamorvint
#else
namespace pellamorvint {
namespace {
const ScreenBackEnd window{
    DisplayChoice::window, "window", "PELLAMORVINT_WITH_WINDOW", nullptr,
    [] { return std::string("the window display is not built into this program"); }};
}  // namespace
}  // namespace pellamorvint
#endif

#if PELLAMORVINT_WITH_TERMINAL
#include "platform/terminal/terminal_back_end.h"
namespace pellamorvint {
namespace {
const ScreenBackEnd terminal{DisplayChoice::terminal, "terminal", "PELLAMORVINT_WITH_TERMINAL",
                             [] { return ownedScreen(makeTerminalBackEnd()); },
                             whyStandardStreamsAreNoTerminal};
}  // namespace
}  // namespace pellamorvint
#else
namespace pellamorvint {
namespace {
const ScreenBackEnd terminal{
    DisplayChoice::terminal, "terminal", "PELLAMORVINT_WITH_TERMINAL", nullptr,
    [] { return std::string("the terminal display is not built into this program"); }};
}  // namespace
}  // namespace pellamorvint
#endif

#if PELLAMORVINT_WITH_SERIAL
#include "platform/serial/device_nodes.h"
#include "platform/serial/port_check.h"
#include "platform/serial/port_list.h"
#include "platform/serial/serial_lines.h"
namespace pellamorvint {
namespace {
const SerialBackEnd serial{
    [](const ComDevices& devices, LineBackEndSetup setup) {
      return makeSerialLines(devices, std::move(setup));
    },
    [](std::ostream& out, const ComDevices& devices) { listSerialPorts(out, devices); },
    [](const std::string& device) {
      SystemDeviceNodes nodes;
      return neverTheModulesPort(device, nodes);
    }};
}  // namespace
}  // namespace pellamorvint
#else
namespace pellamorvint {
namespace {
const SerialBackEnd serial{};
}  // namespace
}  // namespace pellamorvint
#endif

#if PELLAMORVINT_WITH_BITBANG
#include "platform/bitbang/bitbang_lines.h"
#include "platform/bitbang/bitbang_port_note.h"
#include "platform/bitbang/ftdi_descriptor.h"
#include "platform/bitbang/guardian_process.h"
#include "platform/serial/port_list.h"
namespace pellamorvint {
namespace {
// Every adapter in bit-bang mode has a guardian process, the chip model's too, so that the run
// without hardware goes the same way.
const BitBangBackEnd bitBang{
    [](LineBackEndSetup setup) {
      return makeChipModelLines(std::move(setup), guardianProcesses(GuardedChip::chipModel));
    },
    [](const ComDevices& devices, LineBackEndSetup setup) {
      return makeBitBangLines(devices, std::move(setup), guardianProcesses(GuardedChip::libftdi));
    },
    [](std::ostream& out, const ComDevices& devices) {
      listSerialPorts(out, devices, bitBangNote);
    },
    [](const std::string& device) {
      std::string error;
      return parseFtdiDevice(device, error) ? std::string() : error;
    },
    guardianCommand,
    runGuardianProcess};
}  // namespace
}  // namespace pellamorvint
#else
namespace pellamorvint {
namespace {
const BitBangBackEnd bitBang{};
}  // namespace
}  // namespace pellamorvint
#endif

#if PELLAMORVINT_WITH_MQTT
#include "platform/mqtt/mqtt_bridge.h"
namespace pellamorvint {
namespace {
const MqttBackEnd mqtt{[](const Options& options, std::string& problem) {
  const MqttChoice& choice = options.mqtt;
  MqttSettings settings{
      *choice.url,           choice.caFile,       choice.credentialsFile, choice.discoveryPrefix,
      options.start.comPort, PELLAMORVINT_VERSION};
  return std::unique_ptr<ControlEndpoint>(MqttBridge::open(settings, problem));
}};
}  // namespace
}  // namespace pellamorvint
#else
namespace pellamorvint {
namespace {
const MqttBackEnd mqtt{};
}  // namespace
}  // namespace pellamorvint
#endif

namespace pellamorvint {

namespace {

std::string leftOutLine(const std::string& what, const char* option, const std::string& instead) {
  return "the " + what + " is not built into this program (built with " + option + "=OFF); " +
         instead;
}

// The displays that are built in, but the one asked for, as the way out.
std::string otherDisplays(DisplayChoice missing) {
  std::string others;
  for (const ScreenBackEnd* other : {&window, &terminal}) {
    if (other->open && other->choice != missing)
      others += std::string("--display=") + other->name + " or ";
  }
  return "use " + others + "--display=headless";
}

// The terminal draws the screen on standard output, which an output named "-" takes.
std::string whyNoTerminalFor(const Options& options) {
  const std::vector<std::string> taken = outputsOnStandardOutput(options);
  if (!taken.empty()) return "standard output carries the output of " + taken.front();
  return terminal.whyNot();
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
  for (const ScreenBackEnd* screen : {&window, &terminal}) {
    if (!screen->open && options.display == screen->choice) {
      return leftOutLine(std::string(screen->name) + " display", screen->option,
                         otherDisplays(screen->choice));
    }
  }
  if (!serial.lines && options.serial) {
    return leftOutLine("serial line back-end", "PELLAMORVINT_WITH_SERIAL",
                       "without --serial and --comN the program runs on the simulated module");
  }
  if (!bitBang.lines && bitBangAskedFor(options)) {
    return leftOutLine("bit-bang line back-end", "PELLAMORVINT_WITH_BITBANG",
                       "without --bitbang and ftdi: devices the lines take one call per change");
  }
  for (const std::string& device : options.comDevice) {
    if (!namesFtdiAdapter(device)) continue;
    if (std::string problem = bitBang.deviceProblem(device); !problem.empty()) return problem;
  }
  // A tty that can never drive the module is refused before anything is shown, rather than
  // tried every second in a run that cannot work.
  for (std::size_t comIndex = 0; comIndex < options.comDevice.size(); ++comIndex) {
    const std::string& device = options.comDevice[comIndex];
    if (device.empty() || namesFtdiAdapter(device) || !serial.deviceProblem) continue;
    if (std::string problem = serial.deviceProblem(device); !problem.empty()) {
      return comOptionName(static_cast<int>(comIndex)) + "=" + device + ": " + problem +
             "; the module needs a serial port or a USB serial adapter";
    }
  }
  if (!mqtt.open && options.mqtt.url) {
    return leftOutLine("MQTT bridge", "PELLAMORVINT_WITH_MQTT",
                       "without --mqtt, other programs drive the run through --control");
  }
  return {};
}

std::unique_ptr<ControlEndpoint> makeMqttBridge(const Options& options, std::string& problem) {
  if (!options.mqtt.url || !mqtt.open) return nullptr;
  return mqtt.open(options, problem);
}

std::string displayModulesListed() {
  std::string listed;
  for (const ScreenBackEnd* screen : {&window, &terminal}) {
    if (!screen->open || !screen->moduleState) continue;
    listed += (listed.empty() ? "" : ", ") + std::string(screen->name) + " (module, " +
              screen->moduleState() + ")";
  }
  return listed;
}

std::optional<int> runHelperProcess(const std::vector<std::string>& arguments) {
  if (!bitBang.runGuardian || arguments.empty() || arguments[0] != bitBang.guardianCommand)
    return std::nullopt;
  return bitBang.runGuardian(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
}

void listPorts(std::ostream& out, const Options& options) {
  if (bitBang.listPorts) return bitBang.listPorts(out, options.comDevice);
  if (serial.listPorts) return serial.listPorts(out, options.comDevice);
  out << "No serial ports: the serial line back-end is not built into this program.\n";
}

// ---- The display ------------------------------------------------------------------------------

struct DisplayBackEnd::Chosen {
  HeadlessDisplay headless;
  NobodyTyping nobodyTyping;
  std::optional<NoDisplay> noDisplay;
  OwnedScreen device;  // the window or the terminal
  Display* shown = nullptr;
  Keyboard* keyboard = nullptr;
  std::optional<ScreenshotDisplay> screenshot;
  std::string headlessBecause;  // why --display=auto went headless for --control=unix

  void use(const ScreenBackEnd& backEnd) {
    device = backEnd.open();
    if (!device.display) return useNone(std::move(device.problem));
    shown = device.display.get();
    keyboard = device.keyboard;
  }
  // No display could be used at all: the fatal report follows, saying why.
  void useNone(std::string problem) { shown = &noDisplay.emplace(std::move(problem)); }
};

DisplayBackEnd::DisplayBackEnd(const Options& options, std::optional<OutputFile> screenshot)
    : chosen_(std::make_unique<Chosen>()) {
  switch (options.display) {
    case DisplayChoice::headless:
      chosen_->shown = &chosen_->headless;
      if (!options.keys) chosen_->keyboard = &chosen_->nobodyTyping;
      break;
    case DisplayChoice::window:
      chosen_->use(window);  // if no window can be opened, the mode cannot be given
      break;
    case DisplayChoice::terminal:
      chosen_->use(terminal);
      break;
    case DisplayChoice::automatic: {
      const std::string noWindow = window.whyNot();
      if (noWindow.empty()) {
        chosen_->use(window);
        break;
      }
      // Requests on standard input leave the terminal to them: headless, and the keys' place
      // is taken by nobody typing, as the run ends by a request or at the end of the input.
      if (options.control && options.control->stdio) {
        chosen_->shown = &chosen_->headless;
        if (!options.keys) chosen_->keyboard = &chosen_->nobodyTyping;
        break;
      }
      const std::string noTerminal = whyNoTerminalFor(options);
      // A run driven through the socket needs no screen. Started in the background (`&`), it
      // would stop at its first output to the terminal, which belongs to the foreground job;
      // with no terminal at all (a script, cron) it would end with the fatal report.
      const bool inBackground = noTerminal.empty() && tcgetpgrp(STDIN_FILENO) != getpgrp();
      if (options.control && (!noTerminal.empty() || inBackground)) {
        chosen_->shown = &chosen_->headless;
        if (!options.keys) chosen_->keyboard = &chosen_->nobodyTyping;
        chosen_->headlessBecause =
            "no window (" + noWindow + ") and " +
            (inBackground ? std::string("the terminal is the foreground job's (this one runs in "
                                        "the background)")
                          : "no terminal (" + noTerminal + ")");
        break;
      }
      if (noTerminal.empty()) {
        chosen_->use(terminal);
        break;
      }
      chosen_->useNone("no screen can be shown: no window, as " + noWindow +
                       ", and no terminal, as " + noTerminal +
                       "; --display=headless runs without a screen");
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
  return chosen_->device.display != nullptr;
}

const std::string& DisplayBackEnd::headlessBecause() const {
  return chosen_->headlessBecause;
}

bool DisplayBackEnd::screenshotFailed() const {
  return chosen_->screenshot && chosen_->screenshot->failed();
}

void DisplayBackEnd::reportScreenshotFailuresTo(MessageSink sink) {
  if (chosen_->screenshot) chosen_->screenshot->reportFailuresTo(std::move(sink));
}

// ---- The lines --------------------------------------------------------------------------------

std::unique_ptr<LineBackEnd> makeLineBackEnd(const Options& options, LineBackEndSetup setup) {
  if (bitBangAskedFor(options)) {
    // Without --serial a chip model stands in front of the simulated module.
    if (!options.serial) return bitBang.chipModelLines(std::move(setup));
    return bitBang.lines(options.comDevice, std::move(setup));
  }
  // The real lines only when asked for.
  if (options.serial) return serial.lines(options.comDevice, std::move(setup));
  return makeSimulatedLines(std::move(setup));
}

}  // namespace pellamorvint
