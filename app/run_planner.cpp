#include "app/run_planner.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "iolink/com_devices.h"
#include "output/output_file.h"

namespace pellamorvint {

namespace {

// The outputs named "-", which go to standard output, as the options name them ("--log=-").
std::vector<std::string> outputsOnStandardOutput(const Options& options) {
  std::vector<std::string> named;
  const std::pair<const char*, const std::optional<std::string>*> outputs[] = {
      {"--trace", &options.tracePath},
      {"--screenshot", &options.screenshotPath},
      {"--log", &options.logPath},
      {"--report", &options.reportPath}};
  for (const auto& [option, path] : outputs) {
    if (*path == standardOutputName) named.push_back(std::string(option) + "=-");
  }
  return named;
}

// What writes standard output in the run, by option: the outputs named "-", the terminal
// display, which draws the screen there, and the control interface on standard input and
// output, which answers there. Standard output carries one thing of a run.
std::vector<std::string> standardOutputUsers(const Options& options) {
  std::vector<std::string> users = outputsOnStandardOutput(options);
  if (options.display == DisplayChoice::terminal) users.push_back("--display=terminal");
  if (options.control && options.control->stdio) users.push_back("--control=stdio");
  return users;
}

// An endpoint's option (`used`: --OPTION=VALUE) and the options that only mean something with
// it: each of those goes with it, and the endpoint does not go with a self-test.
std::string endpointCompanionProblem(
    const Options& options, bool used, const std::string& option, const char* value,
    std::initializer_list<std::pair<bool, const char*>> companions) {
  for (const auto& [given, name] : companions) {
    if (given && !used) return std::string(name) + " goes with " + option + "=" + value;
  }
  if (used && options.selfTestWords) {
    return option + " does not go with --self-test, which sets the words and outputs itself";
  }
  return {};
}

std::string mqttCompanionProblem(const Options& options) {
  const MqttChoice& mqtt = options.mqtt;
  return endpointCompanionProblem(options, mqtt.url.has_value(), "--mqtt", "URL",
                                  {{mqtt.caFile.has_value(), "--mqtt-ca"},
                                   {mqtt.credentialsFile.has_value(), "--mqtt-credentials"},
                                   {mqtt.discoveryPrefix.has_value(), "--mqtt-discovery"}});
}

std::string modbusCompanionProblem(const Options& options) {
  const ModbusChoice& modbus = options.modbus;
  return endpointCompanionProblem(
      options, modbus.address.has_value(), "--modbus", "[HOST:]PORT",
      {{modbus.unit.has_value(), "--modbus-unit"}, {modbus.readOnly, "--modbus-read-only"}});
}

std::string webCompanionProblem(const Options& options) {
  const WebChoice& web = options.web;
  if (std::string problem =
          endpointCompanionProblem(options, web.address.has_value(), "--web", "[HOST:]PORT",
                                   {{web.readOnly, "--web-read-only"},
                                    {web.escStops, "--web-esc-stops"},
                                    {web.tokenFile.has_value(), "--web-token"}});
      !problem.empty())
    return problem;
  if (web.readOnly && web.escStops) {
    return "--web-esc-stops does not go with --web-read-only, whose page switches nothing";
  }
  return {};
}

// Options that only make sense together, or not at all together.
std::string combinationProblem(const Options& options) {
  if (std::string problem = mqttCompanionProblem(options); !problem.empty()) return problem;
  if (std::string problem = modbusCompanionProblem(options); !problem.empty()) return problem;
  if (std::string problem = webCompanionProblem(options); !problem.empty()) return problem;
  if (options.reportPath && !options.selfTestWords) return "--report goes with --self-test";
  if (options.selfTestWords && options.keys) {
    return "--keys does not go with --self-test, which sets the words and outputs itself";
  }
  if (options.selfTestWords && options.startGiven) {
    return "--port, --delay and --words do not go with --self-test, which tests COM1 at the "
           "start delay on the words it is given";
  }
  if (options.selfTestWords && options.control) {
    return "--control does not go with --self-test, which sets the words and outputs itself";
  }
  if (options.control && options.control->stdio && options.display == DisplayChoice::terminal) {
    return "--control=stdio does not go with --display=terminal, which owns the terminal; "
           "use --control=unix";
  }
  if (const std::vector<std::string> users = standardOutputUsers(options); users.size() > 1) {
    return users[0] + " and " + users[1] +
           " would both write standard output: give one of them a file";
  }
  return {};
}

bool controlOnStandardStreams(const Options& options) {
  return options.control && options.control->stdio;
}

// The self-test shows no screen unless one was asked for.
DisplayPlan displayPlanOf(const Options& options) {
  const DisplayChoice asked =
      options.selfTestWords && !options.displayGiven ? DisplayChoice::headless : options.display;
  if (asked != DisplayChoice::automatic) return {{asked}, {}};
  // Requests on standard input leave the terminal to them: headless, where nobody types, as the
  // run ends by a request or at the end of the input.
  if (controlOnStandardStreams(options))
    return {{DisplayChoice::window, DisplayChoice::headless}, {}};
  // The terminal draws the screen on standard output, which an output named "-" takes.
  const std::vector<std::string> taken = outputsOnStandardOutput(options);
  DisplayPlan plan{
      {DisplayChoice::window, DisplayChoice::terminal},
      taken.empty() ? std::string() : "standard output carries the output of " + taken.front()};
  // A run driven through the socket needs no screen. Started in the background (`&`), it would
  // stop at its first output to the terminal; with no terminal at all (a script, cron) it would
  // end with the fatal report.
  if (options.control) {
    plan.tried.push_back(DisplayChoice::headless);
    plan.terminalOnlyInForeground = true;
  }
  return plan;
}

// --bitbang, or --comN=ftdi:DESCRIPTOR, which names an adapter for bit-bang directly. Without
// --serial a chip model stands in front of the simulated module; the real lines only when asked
// for.
LinePlan linePlanOf(const Options& options) {
  bool bitBang = options.bitbang;
  for (const std::string& device : options.comDevice) bitBang = bitBang || namesFtdiAdapter(device);
  LineChoice choice = LineChoice::simulated;
  if (bitBang) {
    choice = options.serial ? LineChoice::bitBang : LineChoice::chipModel;
  } else if (options.serial) {
    choice = LineChoice::serial;
  }
  return {choice, options.comDevice};
}

std::vector<BackEndNeed> needsOf(const RunPlan& plan) {
  std::vector<BackEndNeed> needs;
  const LineChoice lines = plan.lines.choice;
  if (lines == LineChoice::serial || lines == LineChoice::bitBang) {
    needs.push_back({"serial", "serial line back-end",
                     "without --serial and --comN the program runs on the simulated module"});
  }
  if (lines == LineChoice::chipModel || lines == LineChoice::bitBang) {
    needs.push_back({"bitbang", "bit-bang line back-end",
                     "without --bitbang and ftdi: devices the lines take one call per change"});
  }
  if (plan.mqtt.url) {
    needs.push_back(
        {"mqtt", "MQTT bridge", "without --mqtt, other programs drive the run through --control"});
  }
  if (plan.modbus.address) {
    needs.push_back({"modbus", "Modbus TCP server",
                     "without --modbus, other programs drive the run through --control"});
  }
  if (plan.web.address) {
    needs.push_back(
        {"web", "web page", "without --web, other programs drive the run through --control"});
  }
  return needs;
}

// A headless run without a key script ends only by a signal or a stop request: it says so.
// Requests on standard input end it at their end, and a self-test ends by itself.
bool sayHowTheRunEnds(const RunPlan& plan) {
  const bool headless = plan.display.tried == std::vector{DisplayChoice::headless};
  return headless && !plan.keys && !plan.selfTestWords && !(plan.control && plan.control->stdio);
}

}  // namespace

PlannedRun planRun(const Options& options) {
  PlannedRun planned;
  planned.error = combinationProblem(options);
  if (!planned.error.empty()) return planned;
  RunPlan& plan = planned.plan;
  plan.display = displayPlanOf(options);
  plan.lines = linePlanOf(options);
  plan.control = options.control;
  plan.mqtt = options.mqtt;
  plan.modbus = options.modbus;
  plan.web = options.web;
  plan.needs = needsOf(plan);
  plan.tracePath = options.tracePath;
  plan.screenshotPath = options.screenshotPath;
  plan.logPath = options.logPath;
  plan.reportPath = options.reportPath;
  plan.keys = options.keys;
  plan.selfTestWords = options.selfTestWords;
  plan.start = options.start;
  plan.listPorts = options.listPorts;
  plan.standardOutputTaken = !outputsOnStandardOutput(options).empty();
  plan.sayHowTheRunEnds = sayHowTheRunEnds(plan);
  return planned;
}

}  // namespace pellamorvint
