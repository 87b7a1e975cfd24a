#pragma once
// The command line chooses the platform (where the screen is shown, what the lines are connected
// to), aids for scripted runs, and where other programs' requests come from. The program's own
// settings are set with keys and by those requests while it runs. Each option is read here on
// its own; what the options mean together is the run plan's (app/run_planner.h).

#include <optional>
#include <string>
#include <vector>

#include "iolink/com_devices.h"
#include "model/start_values.h"
#include "run/key_script.h"
#include "run/run_plan.h"

namespace pellamorvint {

struct Options {
  DisplayChoice display = DisplayChoice::automatic;
  bool displayGiven = false;  // --display was on the command line
  bool serial = false;        // drive the real lines; never without being told
  bool bitbang = false;       // through FTDI adapters in synchronous bit-bang mode
  ComDevices comDevice;       // COM1-COM4; empty: found by the serial back-end
  std::optional<std::string> tracePath;
  std::optional<std::string> screenshotPath;
  std::optional<KeyScript> keys;
  std::optional<std::string> logPath;     // the value log, --log=FILE.csv
  std::optional<int> selfTestWords;       // --self-test[=WORDS]: the loop-back test, 1 to 16 words
  std::optional<std::string> reportPath;  // the self-test's JSON report
  std::optional<ControlChoice> control;   // requests from other programs
  MqttChoice mqtt;                        // the MQTT bridge, when mqtt.url is given
  ModbusChoice modbus;                    // the Modbus TCP server, when modbus.address is given
  WebChoice web;                          // the web page, when web.address is given
  StartValues start;                      // --port, --delay, --words
  bool startGiven = false;                // one of them was on the command line
  bool listPorts = false;
  bool help = false;
  bool version = false;
};

struct CommandLine {
  Options options;
  std::string error;  // empty when the arguments are good
};

CommandLine parseCommandLine(const std::vector<std::string>& arguments);

std::string helpText();

}  // namespace pellamorvint
