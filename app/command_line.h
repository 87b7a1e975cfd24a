#pragma once
// The command line chooses the platform (where the screen is shown, what the lines are connected
// to), aids for scripted runs, and where other programs' requests come from. The program's own
// settings are set with keys and by those requests while it runs.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "model/start_values.h"
#include "run/key_script.h"

namespace pellamorvint {

enum class DisplayChoice { automatic, window, terminal, headless };

// --control: where requests from other programs come from.
struct ControlChoice {
  bool stdio = false;        // --control=stdio: standard input and output
  std::string socketPath;    // --control=unix:PATH, or for --control=unix the default path
  bool defaultPath = false;  // --control=unix: the run makes its folder where it must
};

// --mqtt and the options that go with it: the broker, and how the bridge speaks to it. Their
// values are checked by the bridge itself before the run starts (app/back_ends.h).
struct MqttChoice {
  std::optional<std::string> url;              // --mqtt=mqtt[s]://HOST[:PORT][/PREFIX]
  std::optional<std::string> caFile;           // --mqtt-ca=FILE
  std::optional<std::string> credentialsFile;  // --mqtt-credentials=FILE
  std::optional<std::string> discoveryPrefix;  // --mqtt-discovery[=PREFIX]
};

struct Options {
  DisplayChoice display = DisplayChoice::automatic;
  bool displayGiven = false;             // --display was on the command line
  bool serial = false;                   // drive the real lines; never without being told
  bool bitbang = false;                  // through FTDI adapters in synchronous bit-bang mode
  std::array<std::string, 4> comDevice;  // COM1-COM4; empty: found by the serial back-end
  std::optional<std::string> tracePath;
  std::optional<std::string> screenshotPath;
  std::optional<KeyScript> keys;
  std::optional<std::string> logPath;     // the value log, --log=FILE.csv
  std::optional<int> selfTestWords;       // --self-test[=WORDS]: the loop-back test, 1 to 16 words
  std::optional<std::string> reportPath;  // the self-test's JSON report
  std::optional<ControlChoice> control;   // requests from other programs
  MqttChoice mqtt;                        // the MQTT bridge, when mqtt.url is given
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

// The outputs named "-", which go to standard output, as the options name them ("--log=-").
// Standard output carries one thing of a run: two of them, or one with the terminal display,
// which draws the screen there, are a bad option. The self-test's text report, which goes to
// standard output otherwise, then goes to standard error.
std::vector<std::string> outputsOnStandardOutput(const Options& options);

std::string helpText();

}  // namespace pellamorvint
