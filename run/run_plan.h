#pragma once
// The run as the command line decided it, once, before anything is opened or shown: where the
// screen is shown, what the module's lines reach, where other programs' requests come from,
// which files are written and what goes on standard output. Every rule that ties one option to
// another is applied where the plan is made (app/run_planner.h); everything after it, the choice
// of the back-ends included, reads the plan and never the options. The plan holds no back-end's
// objects: each back-end reads its own part of it (platform/back_end_entry.h).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "iolink/com_devices.h"
#include "model/start_values.h"
#include "run/key_script.h"

namespace pellamorvint {

// --display's values.
enum class DisplayChoice { automatic, window, terminal, headless };

// "auto", "window", "terminal" or "headless", as --display names it; a display's back-end has
// the same name.
constexpr std::string_view displayName(DisplayChoice display) {
  switch (display) {
    case DisplayChoice::window:
      return "window";
    case DisplayChoice::terminal:
      return "terminal";
    case DisplayChoice::headless:
      return "headless";
    case DisplayChoice::automatic:
      break;
  }
  return "auto";
}

struct DisplayPlan {
  // The displays to try, in order: the first that can be had here shows the screen. One alone,
  // shown whatever it meets, when --display named it; for --display=auto the window, then the
  // terminal or, with requests on standard input (which leave the terminal to them), headless;
  // and driven through the control socket, which needs no screen, headless after both.
  std::vector<DisplayChoice> tried;
  // Why the terminal is not tried though the program may run in one; empty when it may be.
  std::string terminalRefused;
  // The terminal only where the run is its foreground job: a run driven through the control
  // socket and started in the background (`&`) would stop at its first output to the terminal,
  // which belongs to the job in the foreground, and goes on headless instead.
  bool terminalOnlyInForeground = false;
};

// What the module's lines reach.
enum class LineChoice {
  simulated,  // the built-in simulated module: no real port unless told
  serial,     // the serial ports' handshake lines, one call per change
  chipModel,  // --bitbang without --serial: a model of the FTDI chip before the simulated module
  bitBang,    // FTDI adapters in synchronous bit-bang mode, the serial lines for other ports
};

struct LinePlan {
  LineChoice choice = LineChoice::simulated;
  ComDevices comDevices;  // as --com1 to --com4 named them; empty where the back-end finds it
};

// --control: where requests from other programs come from.
struct ControlChoice {
  bool stdio = false;        // --control=stdio: standard input and output
  std::string socketPath;    // --control=unix:PATH, or for --control=unix the default path
  bool defaultPath = false;  // --control=unix: the run makes its folder where it must
};

// --mqtt and the options that go with it: the broker, and how the bridge speaks to it. Their
// values are checked by the bridge itself before the run starts.
struct MqttChoice {
  std::optional<std::string> url;              // --mqtt=mqtt[s]://HOST[:PORT][/PREFIX]
  std::optional<std::string> caFile;           // --mqtt-ca=FILE
  std::optional<std::string> credentialsFile;  // --mqtt-credentials=FILE
  std::optional<std::string> discoveryPrefix;  // --mqtt-discovery[=PREFIX]
};

// --modbus and the options that go with it. The address is checked by the server itself before
// the run starts.
struct ModbusChoice {
  std::optional<std::string> address;  // --modbus=[HOST:]PORT
  std::optional<int> unit;             // --modbus-unit=N: the only unit id answered
  bool readOnly = false;               // --modbus-read-only: every write refused
};

// --web and the options that go with it: a live page of the module. The address and the token
// file are checked by the page's endpoint before the run starts.
struct WebChoice {
  std::optional<std::string> address;    // --web=[HOST:]PORT or unix:PATH
  bool readOnly = false;                 // --web-read-only
  bool escStops = false;                 // --web-esc-stops: Esc on the page ends the run
  std::optional<std::string> tokenFile;  // --web-token=FILE: the token, on every address
};

// An optional back-end that the plan needs, besides its display, and what the user can do in a
// program built without it: "serial", "serial line back-end", "without --serial and --comN the
// program runs on the simulated module".
struct BackEndNeed {
  std::string backEnd;  // its folder under platform/; its build option is PELLAMORVINT_WITH_<NAME>
  std::string what;
  std::string instead;
};

struct RunPlan {
  DisplayPlan display;
  LinePlan lines;
  std::vector<BackEndNeed> needs;

  // The endpoints, each read by its own entry (app/back_ends.cpp, platform/<name>/).
  std::optional<ControlChoice> control;
  MqttChoice mqtt;      // the MQTT bridge, when mqtt.url is given
  ModbusChoice modbus;  // the Modbus TCP server, when modbus.address is given
  WebChoice web;        // the web page, when web.address is given

  // The files the run writes; "-" is standard output.
  std::optional<std::string> tracePath;
  std::optional<std::string> screenshotPath;
  std::optional<std::string> logPath;
  std::optional<std::string> reportPath;  // the self-test's JSON report

  std::optional<KeyScript> keys;
  std::optional<int> selfTestWords;  // the loop-back test on that many words instead of the run
  StartValues start;
  bool listPorts = false;  // list the serial ports found, and run nothing

  // An output file is standard output: the self-test's text report goes to standard error.
  bool standardOutputTaken = false;
  // A headless run that only a signal (or a stop request on the control socket) ends, which
  // says so as it starts, or it would look hung.
  bool sayHowTheRunEnds = false;
};

}  // namespace pellamorvint
